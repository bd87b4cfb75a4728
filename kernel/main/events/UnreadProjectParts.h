#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <mutex>

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {

/// The parts of the open project that its load could not read, with the bytes of their
/// entries, so that the load can say what it left out and the next save does not drop it
/// unnoticed.
///
/// A module that answers "PROJECT_LOADING" and cannot read (all or some of) its part calls
/// leftOut with the part's name for the user and the folder of its entries. The project
/// load clears the record before it opens a file and names the parts in its console line;
/// the project save puts the kept entries back that it did not write anew (restore) and
/// asks before it replaces the others. A new or cleaned scene forgets them.
///
/// Thread-safe: modules read their entries on command threads.
class KERNEL_EXPORT UnreadProjectParts
{
public:
    static UnreadProjectParts &instance();

    /// Records the part (once per name) and copies every entry of the archive below folder
    /// ("collision/"); an entry the archive cannot give is not kept.
    void leftOut(const QString &part, qel::io::VyrTarFile *archive, const QString &folder);
    /// The parts' names in the order they were left out.
    QStringList parts() const;
    bool isEmpty() const;
    void clear();
    /// Forgets the named parts (a save the user allowed to replace them).
    void forget(const QStringList &parts);
    /// Whether a part with its entries below folder was left out.
    bool isLeftOut(const QString &folder) const;

    /// Adds every kept entry of the parts whose folder the save did not write into (the
    /// module had nothing of its own to write there), byte for byte. The parts whose
    /// folder already holds entries of the save are answered in clashes: their kept bytes
    /// cannot go back beside the new entries. False when the archive refused an entry.
    bool restore(qel::io::VyrTarFile *archive, QStringList *clashes) const;

private:
    struct Part
    {
        QString name;
        QString folder;
        QList<QPair<QString, QByteArray>> entries;
    };

    mutable std::mutex m_Mutex;
    QList<Part> m_Parts;
};

} // namespace main
} // namespace qel
