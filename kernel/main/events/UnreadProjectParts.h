#pragma once

#include "kernel/KernelExport.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class QFile;

namespace qel {
namespace main {

/// The parts of the open project that its load could not read, so that the load can say
/// what it left out and the next save does not drop it unnoticed.
///
/// The entries of such a part stay where they are, in the loaded project file: the load
/// hands its file over (setSource) before the modules read, and the record keeps it open
/// read-only while a part refers to it, so that a save that replaces the file by renaming
/// (every project save does) still reads the old content. Nothing of an entry is held in
/// memory; the save streams the entries into the new file. The kept parts together may
/// hold at most totalLimit() bytes and none of their entries more than entryLimit(); a part
/// beyond that, or one whose file is not at hand or changed on disk since the load, cannot
/// go back and is named with its reason (lost()).
///
/// A module that answers "PROJECT_LOADING" and cannot read (all or some of) its part calls
/// leftOut with the part's name for the user and the folder of its entries. The project
/// load clears the record before it opens a file and names the parts in its console line;
/// the project save puts the kept entries back that it did not write anew and asks before
/// it replaces or drops the others. A new or cleaned scene forgets them.
///
/// Thread-safe: modules record on command threads. No member waits for a save's copy.
class KERNEL_EXPORT UnreadProjectParts
{
public:
    /// The loaded project file and the lock that serialises reads through its handle.
    struct Source
    {
        std::unique_ptr<QFile> file; ///< open read-only
        std::mutex reading;
        qint64 size = -1;
        qint64 modified = -1; ///< nanoseconds since the epoch
        /// Whether the file still holds what the load read (same size and time of change).
        bool unchanged() const;
        Source();
        ~Source();
    };

    /// What a save does with the parts, given the entries it has written itself.
    struct SavePlan
    {
        std::shared_ptr<Source> source; ///< where entries lie; null when there are none
        QStringList entries;            ///< to copy from the source, in no particular order
        QStringList kept;               ///< parts that go back as they were
        QStringList clashes;            ///< parts whose folder the save writes into
        QStringList lost;               ///< parts that cannot go back, each "name (reason)"
        QStringList lostNames;          ///< the same parts' names
        QStringList dropped;            ///< entries of kept parts that cannot go back, each "'name' (reason)"
        bool isEmpty() const { return kept.isEmpty() && clashes.isEmpty() && lost.isEmpty(); }
    };

    static UnreadProjectParts &instance();

    /// The file the load reads its project from, through the open descriptor readerHandle:
    /// the record opens the file once more (read-only) and holds it while parts refer to
    /// it. When it cannot, or the name no longer leads to the file being read, the parts
    /// have no source and cannot go back.
    void setSource(const QString &fileName, int readerHandle);
    /// Records the part (once per name) with the entries of the archive below folder
    /// ("collision/"), by name and size. What of the folder a save cannot write again is
    /// left out here and named (dropped()): an entry whose name a write refuses, links and
    /// special files, and the earlier of two entries of one name.
    void leftOut(const QString &part, qel::io::VyrTarFile *archive, const QString &folder);
    /// Takes in the entries of the archive that no part left out holds and no module reads
    /// (read: the folders, ending in "/", and the entry names the modules read), so that
    /// the next save does not drop them unnoticed. Each plain entry within the limits is a
    /// part of its own ("'notes/ok.txt' (read by no module)"), kept as the others are;
    /// every other one is named with its reason (lost()): an entry whose name every write
    /// refuses (absolute, with a backslash, leaving its folder; also in a folder a module
    /// reads), a link or special file, one beyond the limits, one without its project
    /// file. Only names and sizes are looked at: no entry is read. Call once the modules
    /// have read (after their leftOut); lost() then names these last.
    void keepEntriesOfNoModule(qel::io::VyrTarFile *archive, const QStringList &read);
    /// The parts' names in the order they were left out.
    QStringList parts() const;
    /// What cannot go back into a save: whole parts, each "name (reason)", then single
    /// entries of kept parts, each "name: 'entry' (reason)", then the entries of no part
    /// (keepEntriesOfNoModule), each "'entry' (reason)".
    QStringList lost() const;
    bool isEmpty() const;
    void clear();
    /// Forgets the named parts (a save the user allowed to replace or drop them).
    void forget(const QStringList &parts);
    /// Whether a part with its entries below folder was left out.
    bool isLeftOut(const QString &folder) const;

    /// The plan of a save that has written the entries named in written: the parts whose
    /// folder holds none of them go back (unless lost), the others clash.
    SavePlan plan(const QStringList &written) const;

    /// Limits of the kept parts (defaults: the archive reader's own, 1 GiB per entry and
    /// 512 MiB in all). They count for parts left out from then on.
    void setLimits(qint64 entryLimit, qint64 totalLimit);
    qint64 entryLimit() const;
    qint64 totalLimit() const;

private:
    struct Part
    {
        QString name;
        QString folder;
        QList<QPair<QString, qint64>> entries;
        QString lost; ///< why it cannot go back; empty when it can
        QStringList dropped; ///< entries of the folder that cannot go back, each "'name' (reason)"
        bool single = false; ///< folder is the name of the part's one entry, not a folder
        /// Whether the entry lies in the part.
        bool holds(const QString &entry) const { return single ? entry == folder : entry.startsWith(folder); }
    };

    /// The bytes of the parts kept for the next save, but for the part named except.
    /// Under m_Mutex.
    qint64 keptBytes(const QString &except) const;
    /// Why entries of bytes in all, the largest of largest bytes, cannot be kept beside kept
    /// bytes of other parts; empty when they can. Under m_Mutex.
    QString limitProblem(qint64 largest, qint64 bytes, qint64 kept) const;

    void releaseSourceIfUnused();

    mutable std::mutex m_Mutex;
    QList<Part> m_Parts;
    /// Entries of no part that no save can keep, each "'name' (reason)".
    QStringList m_Unkeepable;
    std::shared_ptr<Source> m_Source;
    qint64 m_EntryLimit = qel::io::VyrTarFile::DefaultMaxEntrySize;
    qint64 m_TotalLimit = qel::io::VyrTarFile::DefaultCacheLimit;
};

} // namespace main
} // namespace qel
