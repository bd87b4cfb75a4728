#pragma once

#include "harrowby/HarrowbyExport.h"

#include <QString>
#include <QStringList>
#include <memory>

class QIODevice;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace project {

/// A project file being written. Everything goes into a temporary file beside the target,
/// which replaces the target only when commit() completed the archive; a failed,
/// cancelled or killed save leaves the previous file as it was.
class HARROWBY_EXPORT ProjectFileWriter
{
public:
    ProjectFileWriter();
    ~ProjectFileWriter(); ///< cancels when neither commit() nor cancel() ran
    ProjectFileWriter(const ProjectFileWriter &) = delete;
    ProjectFileWriter &operator=(const ProjectFileWriter &) = delete;

    /// Opens the archive; compression level 0 to 9 (clamped). threads > 1 compresses blocks
    /// of the stream as independent gzip members in parallel (every gzip and tar reads
    /// them); 0 takes the number of cores.
    bool open(const QString &fileName, int compressionLevel, int threads = 0);
    qel::io::VyrTarFile *archive() const;
    /// Ends the archive and puts the file in place; false (see errorString) when anything
    /// did not reach the disk intact, in which case the old file stays.
    bool commit();
    void cancel();
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// A project file opened for reading: the whole compressed archive is read and checked
/// (gzip checksums of every member, tar structure, entry sizes) before any entry is
/// handed out.
class HARROWBY_EXPORT ProjectFileReader
{
public:
    ProjectFileReader();
    ~ProjectFileReader();
    ProjectFileReader(const ProjectFileReader &) = delete;
    ProjectFileReader &operator=(const ProjectFileReader &) = delete;

    bool open(const QString &fileName);
    /// Reads a project from a device the caller keeps alive (tests, received data).
    bool open(QIODevice *compressed);
    qel::io::VyrTarFile *archive() const;
    /// The descriptor of the file opened by name; -1 for a device or when closed.
    int handle() const;
    /// The total of entry data the archive keeps in memory while open (set before open;
    /// default VyrTarFile's).
    void setCacheLimit(qint64 bytes);
    void close();
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// Streams the named entries of the project file whose content compressed holds (open for
/// reading; read from its start) into target, in the file's order, chunk by chunk: no entry
/// is held in memory. The file is checked whole first, as a load checks it. False with the
/// reason when it cannot be read, lacks an entry, or target refuses one (target is then
/// incomplete).
HARROWBY_EXPORT bool copyProjectEntries(QIODevice *compressed, const QStringList &entries,
                                        qel::io::VyrTarFile *target, const bool &abort, QString *error);

/// What of a project the program's modules read: their folders (ending in "/") and single
/// entries. Every other entry is read by no module (UnreadProjectParts::keepEntriesOfNoModule).
HARROWBY_EXPORT const QStringList &entriesReadByModules();

} // namespace project
} // namespace qel
