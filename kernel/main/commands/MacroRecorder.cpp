/*
 * Collects script lines in one shared recorder and writes them out as a file. Lines pass from
 * add() through stop() to save(), with a mutex guarding flag and list.
 */
#include "kernel/main/commands/MacroRecorder.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"

#include <QSaveFile>

namespace qel {
namespace main {

MacroRecorder *MacroRecorder::getInstance()
{
    // Never deleted, so it stays usable while other static objects are destroyed.
    static MacroRecorder *instance = new MacroRecorder();
    return instance;
}

void MacroRecorder::start()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.clear();
        m_Recording = true;
    }
    // Fired after the lock is released: a listener calling isRecording() would otherwise deadlock.
    EventManager::getInstance()->fireEvent(events::global::MACRO_STARTED);
}

bool MacroRecorder::stop(QStringList *lines)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Recording)
            return false;
        // The recorder keeps its own lines; the next start() clears them.
        m_Recording = false;
        *lines = m_Lines;
    }
    EventManager::getInstance()->fireEvent(events::global::MACRO_STOPPED);
    return true;
}

bool MacroRecorder::isRecording()
{
    MacroRecorder *self = getInstance();
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    return self->m_Recording;
}

void MacroRecorder::add(const QString &line)
{
    const QString trimmed = line.trimmed();
    MacroRecorder *self = getInstance();
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    if (self->m_Recording && !trimmed.isEmpty())
        self->m_Lines.append(trimmed);
}

QStringList MacroRecorder::getLines() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

bool MacroRecorder::save(const QString &path, const QStringList &lines, QString *error)
{
    // Writes to a temporary file that replaces the target on commit, so a failure leaves the old
    // file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    for (const QString &line : lines) {
        file.write(line.toLocal8Bit());
        file.write("\n");
    }
    // commit() also fails after an earlier write error, which covers the unchecked writes above.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace main
} // namespace qel
