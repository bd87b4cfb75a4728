#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qel {
namespace io {

/// The archive of named entries that holds a project's content: a standard POSIX tar
/// (pax records for long or non-ASCII names) written into a device, usually a VyrGZFile so
/// that a project file is a .tar.gz any tar tool lists; in-memory archives (savepoint
/// blocks) write into a QBuffer.
///
/// Writing: open(QIODevice::WriteOnly) (or ReadWrite, which also starts a new archive),
/// addFile() per entry in the order they should appear, close(). Reading:
/// open(QIODevice::ReadOnly) reads and checks the whole archive once, then fileExists() and
/// getFile() give random access by name; nothing is ever extracted to disk and entry names
/// are only names. A truncated, corrupt or oversized archive fails to open with a logged
/// reason: it never yields part of its entries.
///
/// Entry data is kept in memory up to a cache limit; entries beyond it are read again from
/// the device on demand. When the same name occurs twice, the later entry counts.
/// All members are thread-safe.
class KERNEL_EXPORT VyrTarFile
{
public:
    /// An archive in a device the caller owns and keeps alive while the archive is used.
    /// The device is opened (and closed again) by open()/close() unless it is open already.
    explicit VyrTarFile(QIODevice *device);
    /// An archive in a gzip-compressed file (a VyrGZFile this object owns).
    explicit VyrTarFile(const QString &gzFileName, int compressionLevel = 9);
    ~VyrTarFile();

    VyrTarFile(const VyrTarFile &) = delete;
    VyrTarFile &operator=(const VyrTarFile &) = delete;

    /// ReadOnly reads an existing archive; WriteOnly or ReadWrite start a new one. Also
    /// accepts the plain numbers of QIODevice's modes (1 read, 2 write, 3 read-write).
    bool open(QIODevice::OpenMode mode);
    bool open(int mode) { return open(QIODevice::OpenMode(QFlag(mode))); }
    bool isOpen() const;
    bool isWritable() const;

    /// Appends the whole content of a device as one entry. The device may be closed (it is
    /// opened read-only for the copy and closed again), open for reading (it is read from
    /// the start and its position restored) or a write-only QBuffer/QFile. The abort flag is
    /// checked between chunks: an abort before the entry starts adds nothing; an abort in
    /// the middle leaves an incomplete archive, so close() then reports failure (and a
    /// project file is not replaced).
    bool addFile(QIODevice *device, const QString &entryName);
    bool addFile(QIODevice *device, const QString &entryName, const bool &abort);
    bool addFile(QIODevice *device, const QString &entryName, const bool *abort);
    /// Appends a block of bytes as one entry.
    bool addData(const QByteArray &data, const QString &entryName);
    /// Appends exactly size bytes read from the device's current position as one entry,
    /// chunk by chunk (the device may be sequential; nothing is gathered in memory). A
    /// device that ends early leaves an incomplete archive, as an abort does.
    bool addStream(QIODevice *device, qint64 size, const QString &entryName, const bool *abort = nullptr);

    /// An entry writer that could not produce its entry (its data could not be made, its
    /// temporary file ran out of room, its module's save failed) says so here, with the
    /// reason in the user's words: the archive is incomplete from now on, adds no further
    /// entry, and close() fails with the first such reason (errorString()), so a project file
    /// is not replaced. Only in write mode; ignored otherwise.
    void abandon(const QString &reason);
    /// Whether the archive being written is incomplete (an entry failed or was abandoned).
    bool isIncomplete() const;

    /// Whether the archive holds an entry of that name (read mode: the archive's entries;
    /// write mode: the entries added so far).
    bool fileExists(const QString &entryName) const;
    /// A new QBuffer, open read-only and positioned at the start, holding the entry's data;
    /// the caller deletes it. Null when there is no such entry or it cannot be read.
    QIODevice *getFile(const QString &entryName);
    /// The entry's data; ok (when given) tells whether it was found and read.
    QByteArray getFileData(const QString &entryName, bool *ok = nullptr);
    /// What readEntries hands over per entry: the name, its size and a sequential device
    /// that yields the entry's bytes (valid during the call only). False stops the reading.
    using EntryReader = std::function<bool(const QString &name, qint64 size, QIODevice *data)>;
    /// Reads the named entries (read mode) from the device again, in archive order, and
    /// hands each to take as a stream of 64 KiB chunks: no entry is held in memory, whatever
    /// the cache keeps. False (see errorString) when a name is not in the archive, the
    /// device cannot be read again, an entry's data differ from what open() found, take
    /// returns false or the abort flag is set.
    bool readEntries(const QStringList &entryNames, const EntryReader &take, const bool *abort = nullptr);
    /// Entry names in archive order (each name once, at its last occurrence's data).
    QStringList fileNames() const;
    /// Size of an entry's data, -1 when absent.
    qint64 fileSize(const QString &entryName) const;

    /// An entry that reading found but that fileNames() does not list.
    struct Unlisted
    {
        enum Kind { EarlierOfSameName, Folder, Link, Special };
        QString name;
        Kind kind = Special;
        QString what; ///< for the user: "a symbolic link to 'x'", "an earlier entry of the same name (5192 bytes)"
    };
    /// Read mode: the entries fileNames() leaves out: every entry that is no regular file
    /// (folders, symbolic and hard links without data, devices) in archive order, then every
    /// earlier entry of a name that occurs again. Copying the listed names never carries
    /// them, so whoever keeps an archive's entries names these.
    QList<Unlisted> unlistedEntries() const;

    /// Why an entry name is refused when written (empty, absolute, leaving its folder, a
    /// backslash or a NUL); empty when it is accepted. Readers use it to tell at once what
    /// a later write would refuse.
    static QString entryNameProblem(const QString &entryName);

    /// Ends the archive (writing: end marker, compressed trailer, file replaced) and closes
    /// the device if open() opened it. False when anything written did not reach the device
    /// intact. Closing a closed archive returns true.
    bool close();

    /// The reason of the last failure, empty when none.
    QString errorString() const;

    /// Total entry data kept in memory while reading (default 512 MiB).
    void setCacheLimit(qint64 bytes);
    /// Largest entry accepted when reading or writing (default 1 GiB); a larger entry makes
    /// the archive unreadable rather than exhausting memory.
    void setMaxEntrySize(qint64 bytes);

    static constexpr qint64 DefaultCacheLimit = qint64(512) * 1024 * 1024;
    static constexpr qint64 DefaultMaxEntrySize = qint64(1024) * 1024 * 1024;

    /// Implementation detail, public only for the stream callbacks.
    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace io
} // namespace qel
