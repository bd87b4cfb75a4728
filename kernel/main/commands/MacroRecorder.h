#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace qel {
namespace main {

/// Records the script lines of the commands the user runs while a macro is being
/// recorded, so they can be saved as a script and run again. Thread-safe.
class KERNEL_EXPORT MacroRecorder
{
public:
    static MacroRecorder *getInstance();

    /// Starts a new recording (earlier lines are dropped) and fires "MACRO_STARTED".
    void start();
    /// Ends the recording, fires "MACRO_STOPPED" and answers the recorded lines. False
    /// (lines untouched, nothing fired) when no recording was running.
    bool stop(QStringList *lines);
    /// Static so callers may write MacroRecorder::isRecording() as well as through the
    /// instance.
    static bool isRecording();

    /// Adds a line while recording; ignored otherwise (and for empty lines).
    static void add(const QString &line);
    QStringList getLines() const;

    /// Writes lines as a script file (one a line, local 8-bit encoding); false when the
    /// file cannot be written.
    static bool save(const QString &path, const QStringList &lines, QString *error = nullptr);

private:
    MacroRecorder() = default;
    mutable std::mutex m_Mutex;
    bool m_Recording = false;
    QStringList m_Lines;
};

} // namespace main
} // namespace qel
