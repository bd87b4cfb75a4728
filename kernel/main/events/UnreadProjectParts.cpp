#include "kernel/main/events/UnreadProjectParts.h"

#include "kernel/util/io/VyrTarFile.h"

#include <algorithm>

namespace qel {
namespace main {

UnreadProjectParts &UnreadProjectParts::instance()
{
    static UnreadProjectParts record;
    return record;
}

void UnreadProjectParts::leftOut(const QString &part, qel::io::VyrTarFile *archive, const QString &folder)
{
    Part kept{part, folder, {}};
    if (archive)
        for (const QString &name : archive->fileNames()) {
            if (!name.startsWith(folder))
                continue;
            bool ok = false;
            const QByteArray bytes = archive->getFileData(name, &ok);
            if (ok)
                kept.entries.append(qMakePair(name, bytes));
        }
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto same = std::find_if(m_Parts.begin(), m_Parts.end(), [&part](const Part &p) { return p.name == part; });
    if (same != m_Parts.end())
        *same = kept;
    else
        m_Parts.append(kept);
}

QStringList UnreadProjectParts::parts() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    QStringList names;
    for (const Part &part : m_Parts)
        names << part.name;
    return names;
}

bool UnreadProjectParts::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Parts.isEmpty();
}

void UnreadProjectParts::clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Parts.clear();
}

void UnreadProjectParts::forget(const QStringList &parts)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Parts.erase(std::remove_if(m_Parts.begin(), m_Parts.end(), [&parts](const Part &p) { return parts.contains(p.name); }),
                  m_Parts.end());
}

bool UnreadProjectParts::isLeftOut(const QString &folder) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::any_of(m_Parts.begin(), m_Parts.end(), [&folder](const Part &p) { return p.folder == folder; });
}

bool UnreadProjectParts::restore(qel::io::VyrTarFile *archive, QStringList *clashes) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const QStringList written = archive->fileNames();
    for (const Part &part : m_Parts) {
        const bool taken = std::any_of(written.begin(), written.end(),
                                       [&part](const QString &name) { return name.startsWith(part.folder); });
        if (taken) {
            if (clashes)
                *clashes << part.name;
            continue;
        }
        for (const auto &entry : part.entries)
            if (!archive->addData(entry.second, entry.first))
                return false;
    }
    return true;
}

} // namespace main
} // namespace qel
