#include "kernel/main/events/UnreadProjectParts.h"

#include "kernel/util/io/VyrTarFile.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace qel {
namespace main {

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool statOf(int handle, struct stat *info)
{
    return handle >= 0 && ::fstat(handle, info) == 0;
}

qint64 modifiedNs(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
}

QString mebibytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(std::max<qint64>(bytes > 0 ? 1 : 0, (bytes + MiB / 2) / MiB));
}

} // namespace

UnreadProjectParts::Source::Source() = default;
UnreadProjectParts::Source::~Source() = default;

bool UnreadProjectParts::Source::unchanged() const
{
    struct stat info {};
    return file && statOf(file->handle(), &info) && qint64(info.st_size) == size && modifiedNs(info) == modified;
}

UnreadProjectParts &UnreadProjectParts::instance()
{
    static UnreadProjectParts record;
    return record;
}

void UnreadProjectParts::setSource(const QString &fileName, int readerHandle)
{
    auto source = std::make_shared<Source>();
    source->file.reset(new QFile(fileName));
    struct stat opened {};
    struct stat read {};
    // Only the very file the load reads counts, not one put under its name meanwhile.
    if (!source->file->open(QIODevice::ReadOnly) || !statOf(source->file->handle(), &opened)
        || !statOf(readerHandle, &read) || opened.st_dev != read.st_dev || opened.st_ino != read.st_ino)
        source.reset();
    else {
        source->size = qint64(opened.st_size);
        source->modified = modifiedNs(opened);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Source = source;
}

void UnreadProjectParts::leftOut(const QString &part, qel::io::VyrTarFile *archive, const QString &folder)
{
    Part kept{part, folder, {}, {}, {}};
    qint64 bytes = 0;
    qint64 largest = 0;
    if (archive) {
        for (const QString &name : archive->fileNames()) {
            if (!name.startsWith(folder))
                continue;
            // A name the archive writer refuses would make every later save fail.
            const QString problem = qel::io::VyrTarFile::entryNameProblem(name);
            if (!problem.isEmpty()) {
                kept.dropped << QStringLiteral("'%1' (%2)").arg(name, problem);
                continue;
            }
            const qint64 size = archive->fileSize(name);
            if (size < 0)
                continue;
            kept.entries.append(qMakePair(name, size));
            bytes += size;
            largest = std::max(largest, size);
        }
        // Folder entries carry nothing; every other unlisted entry is data the copy misses.
        for (const qel::io::VyrTarFile::Unlisted &unlisted : archive->unlistedEntries())
            if (unlisted.name.startsWith(folder) && unlisted.kind != qel::io::VyrTarFile::Unlisted::Folder)
                kept.dropped << QStringLiteral("'%1' (%2)").arg(unlisted.name, unlisted.what);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto same = std::find_if(m_Parts.begin(), m_Parts.end(), [&part](const Part &p) { return p.name == part; });
    kept.lost = limitProblem(largest, bytes, keptBytes(part));
    if (same != m_Parts.end())
        *same = kept;
    else
        m_Parts.append(kept);
}

qint64 UnreadProjectParts::keptBytes(const QString &except) const
{
    qint64 bytes = 0;
    for (const Part &part : m_Parts)
        if (part.name != except && part.lost.isEmpty())
            for (const auto &entry : part.entries)
                bytes += entry.second;
    return bytes;
}

QString UnreadProjectParts::limitProblem(qint64 largest, qint64 bytes, qint64 kept) const
{
    if (!m_Source)
        return QStringLiteral("its project file is not at hand");
    if (largest > m_EntryLimit)
        return QStringLiteral("an entry of %1, more than the %2 kept per entry")
            .arg(mebibytes(largest), mebibytes(m_EntryLimit));
    if (kept + bytes > m_TotalLimit)
        return QStringLiteral("%1, more than the %2 kept in all").arg(mebibytes(bytes), mebibytes(m_TotalLimit));
    return QString();
}

void UnreadProjectParts::keepEntriesOfNoModule(qel::io::VyrTarFile *archive, const QStringList &read)
{
    if (!archive)
        return;
    const auto readByModule = [&read](const QString &name) {
        return std::any_of(read.begin(), read.end(), [&name](const QString &r) {
            return r.endsWith(QLatin1Char('/')) ? name.startsWith(r) : name == r;
        });
    };
    // The archive answers from what its open() found: nothing is read here, so the
    // record's lock may be held throughout (the archive takes none of this record's).
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto inPart = [this](const QString &name) {
        return std::any_of(m_Parts.begin(), m_Parts.end(), [&name](const Part &part) { return part.holds(name); });
    };
    qint64 kept = keptBytes(QString());
    QStringList unkeepable;
    QList<Part> taken;
    for (const QString &name : archive->fileNames()) {
        if (inPart(name))
            continue;
        // A name every write refuses would make every later save fail, wherever it lies.
        const QString problem = qel::io::VyrTarFile::entryNameProblem(name);
        if (!problem.isEmpty()) {
            unkeepable << QStringLiteral("'%1' (%2)").arg(name, problem);
            continue;
        }
        if (readByModule(name))
            continue;
        const qint64 size = archive->fileSize(name);
        if (size < 0)
            continue;
        const QString beyond = limitProblem(size, size, kept);
        if (!beyond.isEmpty()) {
            unkeepable << QStringLiteral("'%1' (%2)").arg(name, beyond);
            continue;
        }
        Part part{QStringLiteral("'%1' (read by no module)").arg(name), name, {qMakePair(name, size)}, {}, {}};
        part.single = true;
        taken << part;
        kept += size;
    }
    // Links and special files carry no data a copy could take along (folder entries carry
    // nothing at all).
    for (const qel::io::VyrTarFile::Unlisted &unlisted : archive->unlistedEntries())
        if (unlisted.kind != qel::io::VyrTarFile::Unlisted::Folder && !inPart(unlisted.name)
            && !readByModule(unlisted.name))
            unkeepable << QStringLiteral("'%1' (%2)").arg(unlisted.name, unlisted.what);
    m_Parts << taken;
    m_Unkeepable = unkeepable;
}

QStringList UnreadProjectParts::parts() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    QStringList names;
    for (const Part &part : m_Parts)
        names << part.name;
    return names;
}

QStringList UnreadProjectParts::lost() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    QStringList lost;
    for (const Part &part : m_Parts)
        if (!part.lost.isEmpty())
            lost << QStringLiteral("%1 (%2)").arg(part.name, part.lost);
    for (const Part &part : m_Parts)
        if (part.lost.isEmpty())
            for (const QString &entry : part.dropped)
                lost << QStringLiteral("%1: %2").arg(part.name, entry);
    return lost + m_Unkeepable;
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
    m_Unkeepable.clear();
    m_Source.reset();
}

void UnreadProjectParts::forget(const QStringList &parts)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Parts.erase(std::remove_if(m_Parts.begin(), m_Parts.end(), [&parts](const Part &p) { return parts.contains(p.name); }),
                  m_Parts.end());
    releaseSourceIfUnused();
}

void UnreadProjectParts::releaseSourceIfUnused()
{
    if (m_Parts.isEmpty())
        m_Source.reset();
}

bool UnreadProjectParts::isLeftOut(const QString &folder) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::any_of(m_Parts.begin(), m_Parts.end(), [&folder](const Part &p) { return p.folder == folder; });
}

UnreadProjectParts::SavePlan UnreadProjectParts::plan(const QStringList &written) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    SavePlan plan;
    const bool sourceUnchanged = m_Source && m_Source->unchanged();
    for (const Part &part : m_Parts) {
        const bool taken = std::any_of(written.begin(), written.end(),
                                       [&part](const QString &name) { return part.holds(name); });
        if (taken) {
            plan.clashes << part.name;
            continue;
        }
        QString lost = part.lost;
        if (lost.isEmpty() && !sourceUnchanged)
            lost = QStringLiteral("its project file changed on disk since the load");
        if (!lost.isEmpty()) {
            plan.lost << QStringLiteral("%1 (%2)").arg(part.name, lost);
            plan.lostNames << part.name;
            continue;
        }
        plan.kept << part.name;
        for (const auto &entry : part.entries)
            plan.entries << entry.first;
        plan.dropped << part.dropped;
    }
    if (!plan.entries.isEmpty())
        plan.source = m_Source;
    return plan;
}

void UnreadProjectParts::setLimits(qint64 entryLimit, qint64 totalLimit)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_EntryLimit = std::max<qint64>(0, entryLimit);
    m_TotalLimit = std::max<qint64>(0, totalLimit);
}

qint64 UnreadProjectParts::entryLimit() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_EntryLimit;
}

qint64 UnreadProjectParts::totalLimit() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TotalLimit;
}

} // namespace main
} // namespace qel
