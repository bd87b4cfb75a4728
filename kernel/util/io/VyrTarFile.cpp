/*
 * Reads and writes tar archives through libarchive on top of a QIODevice, leaving compression to
 * the VyrGZFile below it. Opening for reading scans the whole archive once, indexing the regular
 * entries and caching their data up to a limit; later requests are answered from that cache or by
 * going back to the start and reading again. Opening for writing starts a libarchive writer to
 * which entries are appended one by one, and a failure inside an entry marks the archive as broken
 * until close() reports the first reason. Closing finishes the writer before the device, because
 * the writer's last bytes still pass through it. The public methods work under one mutex, which
 * the Private methods expect to be held.
 */
#include "kernel/util/io/VyrTarFile.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrGZFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QVector>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace qel {
namespace io {

namespace {

// Size of the device buffer and of the copy loops, and so also the step at which writeEntry()
// looks at the abort flag.
constexpr qint64 ChunkSize = 64 * 1024;
// Room reserved for an entry before its bytes arrive (see the reading loop).
constexpr qint64 InitialEntryReserve = 1024 * 1024;
// The end of a tar archive is two zero blocks; a stream that stops without them was cut.
constexpr qint64 EndMarkerSize = 1024;
// Blocking padding after the end marker is at most one record; more is not an archive.
constexpr qint64 MaxTrailingBytes = 16 * 1024 * 1024;

// Returns the reason a name is refused, or an empty string when it is accepted. Adding an entry is
// refused on such a name, while scan() rejects only an empty one and indexes the others as they
// are; entryNameProblem() offers callers the same test for names they read.
QString nameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("entry name is empty");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("entry name is absolute");
    // writeEntry() passes the name to libarchive as a C string, which a NUL would cut short. A
    // backslash is a folder separator on Windows, so the split on '/' below would not see the
    // parts it makes.
    if (name.contains(QChar(0)) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("entry name holds a NUL or a backslash");
    // Whole parts are compared, not substrings: "a/../b" splits into "a", ".." and "b" and is
    // refused, while "a..b" or "..a/b" passes.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return QStringLiteral("entry name leaves its folder");
    return QString();
}

bool isSafeEntryName(const QString &name)
{
    return nameProblem(name).isEmpty();
}

// What an entry that is no regular file is, for the user.
VyrTarFile::Unlisted unlistedEntry(struct archive_entry *entry, const QString &name)
{
    VyrTarFile::Unlisted unlisted;
    unlisted.name = name;
    // The hard link target is tested first because libarchive has a file type for symbolic links
    // (AE_IFLNK) but none for hard links: only the target tells them apart.
    const char *hardlink = archive_entry_hardlink(entry);
    const char *symlink = archive_entry_symlink(entry);
    if (hardlink) {
        unlisted.kind = VyrTarFile::Unlisted::Link;
        unlisted.what = QStringLiteral("a hard link to '%1'").arg(QString::fromUtf8(hardlink));
    } else if (archive_entry_filetype(entry) == AE_IFLNK) {
        unlisted.kind = VyrTarFile::Unlisted::Link;
        unlisted.what = QStringLiteral("a symbolic link to '%1'").arg(QString::fromUtf8(symlink ? symlink : ""));
    } else if (archive_entry_filetype(entry) == AE_IFDIR) {
        unlisted.kind = VyrTarFile::Unlisted::Folder;
        unlisted.what = QStringLiteral("a folder");
    } else {
        unlisted.kind = VyrTarFile::Unlisted::Special;
        unlisted.what = QStringLiteral("a special file");
    }
    return unlisted;
}

// Null means that the caller can't abort. The volatile access makes each call load the flag anew,
// so a loop sees a change made while it runs.
bool aborted(const bool *abort)
{
    return abort && *static_cast<const volatile bool *>(abort);
}

} // namespace

struct VyrTarFile::Private
{
    enum class Mode { Closed, Reading, Writing };

    struct Entry
    {
        QString name;
        qint64 size = 0;
        // Scan() and stream() find an entry again by counting regular entries up to this number,
        // so both must count the same way: folders, links and special files don't advance it.
        int position = 0; // index among the regular entries, in archive order
        // False when the entry went over the cache limit or declared no size; getFileData() then
        // reads the archive again.
        bool cached = false;
        QByteArray data;
    };

    // Not recursive: a method that holds it must not call another one that locks. That is why
    // addData() and getFile() leave the locking to the method they call.
    mutable QMutex mutex;
    // Not owned through this pointer: it is either the caller's device or the one ownDevice holds.
    QIODevice *device = nullptr;
    std::unique_ptr<VyrGZFile> ownDevice;
    // True only when open() opened the device itself. releaseDevice() leaves a device that the
    // caller had opened open.
    bool openedDevice = false;
    Mode mode = Mode::Closed;
    // Where the archive begins in a seekable device, which need not be 0 when the caller hands
    // over a device already positioned; rewind() goes back to it.
    qint64 startPosition = 0;
    qint64 cacheLimit = DefaultCacheLimit;
    qint64 maxEntrySize = DefaultMaxEntrySize;
    QString error;

    // reading
    QVector<Entry> entries;
    QHash<QString, int> byName; // name -> index into entries (the last occurrence)
    QList<VyrTarFile::Unlisted> unlisted; // the entries that are no regular file, in archive order
    QVector<char> inBuffer;
    // Length of the run of zero bytes that ends at the last byte read from the device, kept up by
    // readFromDevice() and compared with EndMarkerSize once the device is drained.
    qint64 trailingZeros = 0;
    // Set by the callbacks so that the messages give the device's own error instead of
    // libarchive's, which only knows that a callback failed.
    bool deviceFailed = false;
    bool threw = false; // the device threw (out of memory) instead of answering

    // writing
    struct archive *writer = nullptr;
    bool broken = false;
    QString brokenReason; // the first failure that left the archive incomplete
    // Name to size for the entries completed so far; a name added again keeps the size of its last
    // entry.
    QHash<QString, qint64> written;
    QStringList writtenOrder;

    QString deviceName() const
    {
        // VyrGZFile is no QFileDevice, so it needs its own test. One that works on another device
        // has no name to give and ends as "<memory>".
        if (auto *gz = qobject_cast<VyrGZFile *>(device))
            if (!gz->fileName().isEmpty())
                return gz->fileName();
        if (auto *file = qobject_cast<QFileDevice *>(device))
            return file->fileName();
        return QStringLiteral("<memory>");
    }

    void fail(const QString &message)
    {
        error = message;
        QEL_LOG(log::Warning, "io", QStringLiteral("Archive %1: %2").arg(deviceName(), message));
    }

    /// The archive is incomplete from now on: close() fails with the first such reason.
    void breakOff(const QString &message)
    {
        // The error text always becomes the newest message, while brokenReason keeps the first
        // one, which is the cause of whatever follows.
        fail(message);
        if (!broken)
            brokenReason = message;
        broken = true;
    }

    QString deviceError() const
    {
        if (threw)
            return QStringLiteral("not enough memory");
        // "Unknown error" is the text QIODevice gives when no error was set, so it counts as no
        // reason at all.
        return device && !device->errorString().isEmpty() && device->errorString() != QLatin1String("Unknown error")
                   ? device->errorString()
                   : QString();
    }

    bool rewind();
    struct archive *startReading();
    int nextHeader(struct archive *reader, struct archive_entry **entry);
    bool scan(int wantedPosition, QByteArray *wantedData);
    bool stream(const QSet<int> &positions, const EntryReader &take, const bool *abort);
    bool startWriting();
    /// Whether an entry may be added now: the archive is open for writing and whole. Says
    /// why not through fail(). Caller holds mutex.
    bool acceptsEntry(const QString &entryName)
    {
        if (mode != Mode::Writing || !writer) {
            fail(QStringLiteral("can't add '%1': the archive is not open for writing").arg(entryName));
            return false;
        }
        if (broken) {
            fail(QStringLiteral("can't add '%1': the archive is already incomplete (%2)").arg(entryName, brokenReason));
            error = brokenReason; // what the caller tells is why the archive is incomplete
            return false;
        }
        return true;
    }

    /// Names stay names for us, but a project is also a tar file someone may unpack: an
    /// empty, absolute or climbing name is refused, through fail().
    bool nameAccepted(const QString &entryName)
    {
        if (isSafeEntryName(entryName))
            return true;
        fail(QStringLiteral("refused entry name '%1' (empty, absolute or leaving its folder)").arg(entryName));
        return false;
    }

    bool writeEntry(QIODevice *source, qint64 size, const QString &name, const bool *abort);
    bool finishWriting();
    bool releaseDevice(bool success);
};

namespace {

// The device callbacks run inside libarchive's C code, which no exception may cross: a
// device that throws (out of memory in a compressing layer) counts as a failed read or write.
la_ssize_t readFromDevice(struct archive *, void *clientData, const void **buffer)
{
    // Libarchive gets a pointer into inBuffer and not a copy, so the bytes must stay untouched
    // until it asks for more. One buffer is enough because the mutex lets only one reader run at a
    // time.
    auto *p = static_cast<VyrTarFile::Private *>(clientData);
    qint64 n = -1;
    try {
        n = p->device->read(p->inBuffer.data(), p->inBuffer.size());
    } catch (...) {
        p->threw = true;
        n = -1;
    }
    // Scan() calls this without a buffer when it drains the device after the last entry and needs
    // only the count and the zeros.
    if (buffer)
        *buffer = p->inBuffer.constData();
    if (n < 0) {
        p->deviceFailed = true;
        return -1;
    }
    const char *chunk = p->inBuffer.constData();
    // The zeros are counted backwards from the chunk's end. A chunk of nothing but zeros extends
    // the run, any other starts it anew: a chunk ending in 700 zeros followed by one of 324 zeros
    // gives 1024. At the device's end n is 0, which adds 0 and so keeps the run.
    qint64 zeros = 0;
    while (zeros < n && chunk[n - 1 - zeros] == 0)
        ++zeros;
    p->trailingZeros = (zeros == n) ? p->trailingZeros + n : zeros;
    return static_cast<la_ssize_t>(n);
}

la_ssize_t writeToDevice(struct archive *, void *clientData, const void *buffer, size_t length)
{
    auto *p = static_cast<VyrTarFile::Private *>(clientData);
    qint64 done = 0;
    // A device may take fewer bytes than offered, so the rest is offered again. A write of 0 bytes
    // counts as a failure, otherwise this loop could spin forever.
    while (done < qint64(length)) {
        qint64 n = -1;
        try {
            n = p->device->write(static_cast<const char *>(buffer) + done, qint64(length) - done);
        } catch (...) {
            p->threw = true;
            n = -1;
        }
        if (n <= 0) {
            p->deviceFailed = true;
            return -1;
        }
        done += n;
    }
    return static_cast<la_ssize_t>(length);
}

QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

} // namespace

bool VyrTarFile::Private::rewind()
{
    // A sequential device can't seek; reset() is its way back, and for a VyrGZFile it restarts the
    // decompression. Other devices return to where the archive began.
    const bool ok = device->isSequential() ? device->reset() : device->seek(startPosition);
    if (!ok)
        fail(QStringLiteral("couldn't go back to the start of the archive"));
    return ok;
}

// A libarchive reader on the device from where it stands; null (with the reason) when the
// device holds no archive.
struct archive *VyrTarFile::Private::startReading()
{
    // These describe a single pass over the device. Left over from an earlier pass, they would put
    // a wrong reason into the messages or count zeros that belong to the previous pass.
    trailingZeros = 0;
    deviceFailed = false;
    threw = false;
    if (inBuffer.isEmpty())
        inBuffer.resize(ChunkSize);
    struct archive *reader = archive_read_new();
    archive_read_support_format_tar(reader);
    archive_read_support_filter_none(reader);
    // No skip callback is given, so libarchive also reads skipped entries through
    // readFromDevice(). That way the device delivers every byte up to the end and trailingZeros
    // stays right.
    if (archive_read_open2(reader, this, nullptr, readFromDevice, nullptr, nullptr) != ARCHIVE_OK) {
        fail(deviceFailed ? QStringLiteral("couldn't read the archive (%1)").arg(deviceError())
                          : QStringLiteral("not a readable archive (%1)").arg(archiveError(reader)));
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

// The next header: 1 when there is one, 0 at the archive's end, -1 (with the reason) when
// the archive cannot be read on.
int VyrTarFile::Private::nextHeader(struct archive *reader, struct archive_entry **entry)
{
    const int r = archive_read_next_header(reader, entry);
    if (r == ARCHIVE_EOF)
        return 0;
    // ARCHIVE_WARN still delivers a usable header, so only worse results end the reading.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        fail(deviceFailed ? QStringLiteral("couldn't read the archive (%1)").arg(deviceError())
                          : QStringLiteral("corrupt archive (%1)").arg(archiveError(reader)));
        return -1;
    }
    return 1;
}

namespace {

/// The bytes of the entry a libarchive reader stands at, in order, the holes of a sparse
/// entry (GNU's old sparse headers with their extension blocks, the pax sparse forms)
/// given as zeros: the archive stores only the data around the holes, while the entry's
/// size counts them, up to a hole at its very end that no stored block stands for. A
/// block beyond the entry's size or going back is corruption; so the bytes handed out
/// never exceed the size the header declares.
class EntryBytes
{
public:
    // A size of -1 stands for a header that declares none; read() then checks only that blocks
    // don't go backwards. The reader must stay at this entry for as long as the object is used.
    EntryBytes(struct archive *reader, struct archive_entry *entry)
        : m_Reader(reader), m_Size(archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1),
          m_Sparse(archive_entry_sparse_count(entry) > 0)
    {
    }

    /// Up to max bytes into out: their count, 0 at the entry's end, -1 (reason()) when the
    /// archive cannot be read on.
    qint64 read(char *out, qint64 max)
    {
        if (max <= 0)
            return 0;
        // Each round either hands out bytes or fetches the next block. For a sparse entry of 100
        // bytes with one block of 10 at offset 40, successive calls give 40 zeros, the 10 bytes,
        // and 50 zeros after the last block. A block of size 0 leaves m_Left at 0 and simply leads
        // to the next fetch.
        for (;;) {
            if (m_Left > 0) {
                if (m_BlockOffset > m_Position)
                    return zeros(out, std::min(max, m_BlockOffset - m_Position));
                const qint64 n = std::min(max, m_Left);
                memcpy(out, m_Block, size_t(n));
                m_Block += n;
                m_Left -= n;
                m_BlockOffset += n;
                m_Position += n;
                return n;
            }
            // Only a sparse entry is filled up with zeros to its size. An ordinary entry that
            // stops early returns 0 here, so that the caller can notice the missing bytes instead
            // of getting zeros in their place.
            if (m_Ended)
                return m_Sparse && m_Position < m_Size ? zeros(out, std::min(max, m_Size - m_Position)) : 0;
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(m_Reader, &block, &size, &offset);
            if (r == ARCHIVE_EOF) {
                m_Ended = true;
                continue;
            }
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                m_Reason = archiveError(m_Reader);
                return -1;
            }
            // The size is compared with m_Size first so that the subtraction can't go below zero,
            // and subtracting instead of adding offset and size avoids an overflow. With m_Size
            // 100, a block of 30 may start at 70 at the latest.
            if (offset < m_Position || (m_Size >= 0 && (qint64(size) > m_Size || offset > m_Size - qint64(size)))) {
                m_Reason = QStringLiteral("a block of the entry lies outside its size");
                return -1;
            }
            // The block belongs to libarchive and is valid only until the next call on the reader,
            // which is made only once m_Left has dropped to 0.
            m_Block = static_cast<const char *>(block);
            m_Left = qint64(size);
            m_BlockOffset = offset;
        }
    }
    QString reason() const { return m_Reason; }

private:
    qint64 zeros(char *out, qint64 n)
    {
        memset(out, 0, size_t(n));
        m_Position += n;
        return n;
    }

    struct archive *m_Reader;
    qint64 m_Size;
    bool m_Sparse;
    bool m_Ended = false;
    qint64 m_Position = 0;    // bytes handed out so far
    const char *m_Block = nullptr;
    qint64 m_Left = 0;        // bytes of the block not handed out yet
    qint64 m_BlockOffset = 0; // where the rest of the block lies in the entry
    QString m_Reason;
};

/// The data of the entry a libarchive reader stands at, as a sequential device that ends
/// after the entry's indexed size.
class EntryStream : public QIODevice
{
public:
    // The size comes from the index, not from the header just read. If the two differ, the taker
    // sees the indexed size and stream() notices the difference afterwards.
    EntryStream(struct archive *reader, struct archive_entry *entry, qint64 size) : m_Bytes(reader, entry), m_Left(size)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Indexed bytes not yet handed out; stream() starts from this count when it reads past what
    // the taker left.
    qint64 left() const { return m_Left; }
    /// Why the data ended early; empty when they did not.
    QString reason() const { return m_Reason; }
    /// The entry's bytes after what was read through the device.
    EntryBytes &rest() { return m_Bytes; }

protected:
    // Returns 0 once the indexed size has been delivered. If the entry's bytes stop before that,
    // the result is -1 with a reason, so a taker can't mistake a shortened entry for a whole one.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_Left <= 0 || maxSize <= 0)
            return 0;
        const qint64 n = m_Bytes.read(data, std::min(maxSize, std::min(m_Left, ChunkSize)));
        if (n <= 0) {
            m_Reason = n < 0 ? m_Bytes.reason() : QStringLiteral("the entry ends early");
            setErrorString(m_Reason);
            return -1;
        }
        m_Left -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    EntryBytes m_Bytes;
    qint64 m_Left;
    QString m_Reason;
};

} // namespace

// Reads the archive from the start and hands the regular entries at the given positions to
// take, each as a stream; every entry must still have its indexed size.
bool VyrTarFile::Private::stream(const QSet<int> &positions, const EntryReader &take, const bool *abort)
{
    struct archive *reader = startReading();
    if (!reader)
        return false;
    bool ok = true;
    int position = 0;
    int handed = 0;
    QVector<char> chunk(ChunkSize);
    // Stops as soon as all wanted entries were handed over, so the remainder of the archive is not
    // read again.
    while (ok && handed < positions.size()) {
        // The flag is looked at once per header, not while take() runs or while the rest of an
        // entry is read past.
        if (aborted(abort)) {
            fail(QStringLiteral("reading the entries again was aborted"));
            ok = false;
            break;
        }
        struct archive_entry *entry = nullptr;
        const int r = nextHeader(reader, &entry);
        if (r == 0)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        if (archive_entry_filetype(entry) != AE_IFREG || !positions.contains(position)) {
            // Counts regular entries exactly as scan() did when it gave out the positions;
            // counting a folder here would shift every later entry.
            if (archive_entry_filetype(entry) == AE_IFREG)
                ++position;
            if (archive_read_data_skip(reader) != ARCHIVE_OK) {
                fail(QStringLiteral("corrupt archive (%1)").arg(archiveError(reader)));
                ok = false;
            }
            continue;
        }
        const Entry &indexed = entries[position];
        ++position;
        ++handed;
        EntryStream data(reader, entry, indexed.size);
        // An empty reason() means that the data was fine and the taker itself chose to stop;
        // otherwise the stream failed under it.
        if (!take(indexed.name, indexed.size, &data)) {
            fail(data.reason().isEmpty()
                     ? QStringLiteral("reading entry '%1' again was stopped").arg(indexed.name)
                     : QStringLiteral("couldn't read entry '%1' again (%2)").arg(indexed.name, data.reason()));
            ok = false;
            break;
        }
        // What the taker left of the entry is read past; the entry must end where the index
        // says it does.
        qint64 rest = data.left();
        // Reads to the entry's real end and counts down from what the index still expects. With
        // 1000 bytes indexed and 300 taken, rest starts at 700: an entry now 1200 long ends at
        // -200, one of 900 at 100, and only 0 is accepted.
        for (;;) {
            const qint64 n = data.rest().read(chunk.data(), chunk.size());
            if (n <= 0) {
                ok = n == 0 && rest == 0;
                break;
            }
            rest -= n;
        }
        if (!ok)
            fail(deviceFailed ? QStringLiteral("couldn't read entry '%1' (%2)").arg(indexed.name, deviceError())
                              : QStringLiteral("the archive changed while it was open (entry '%1')").arg(indexed.name));
    }
    archive_read_free(reader);
    // The archive ended before every wanted position was reached, though the index had them all.
    if (ok && handed < positions.size()) {
        fail(QStringLiteral("the archive changed while it was open"));
        ok = false;
    }
    return ok;
}

// Reads the archive from the start. With wantedPosition < 0 it builds the index (and the
// cache) and checks the whole stream; otherwise it only fetches the data of the regular
// entry at that position.
bool VyrTarFile::Private::scan(int wantedPosition, QByteArray *wantedData)
{
    const bool indexing = wantedPosition < 0;
    trailingZeros = 0;
    struct archive *reader = startReading();
    bool ok = reader != nullptr;

    qint64 cachedBytes = 0;
    int position = 0;
    bool found = false;
    QVector<char> chunk(ChunkSize);
    while (ok) {
        struct archive_entry *entry = nullptr;
        const int r = nextHeader(reader, &entry);
        if (r == 0)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        // Entries that are no regular file are only noted for unlistedEntries(), and only while
        // indexing, so that a later fetch doesn't append them a second time.
        if (archive_entry_filetype(entry) != AE_IFREG) {
            if (indexing) {
                const char *path = archive_entry_pathname_utf8(entry);
                if (!path)
                    path = archive_entry_pathname(entry);
                unlisted.append(unlistedEntry(entry, QString::fromUtf8(path ? path : "")));
            }
            if (archive_read_data_skip(reader) != ARCHIVE_OK) {
                fail(QStringLiteral("corrupt archive (%1)").arg(archiveError(reader)));
                ok = false;
            }
            continue;
        }
        const char *utf8Name = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when libarchive can't convert the name; the raw bytes are used
        // then. If those are missing too, the name becomes empty and is refused below.
        const QString name = QString::fromUtf8(utf8Name ? utf8Name : archive_entry_pathname(entry));
        if (name.isEmpty()) {
            fail(QStringLiteral("corrupt archive (entry without a name)"));
            ok = false;
            break;
        }
        const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        // Tested before any data is read. As holes are handed out as zeros, a sparse entry counts
        // with its full size however few bytes are stored. One entry over the limit makes the
        // whole scan fail.
        if (declared > maxEntrySize) {
            fail(QStringLiteral("entry '%1' declares %2 bytes, more than the %3 accepted")
                     .arg(name).arg(declared).arg(maxEntrySize));
            ok = false;
            break;
        }
        const bool wanted = !indexing && position == wantedPosition;
        // Entries are cached first come, first served, and a later smaller one may still fit: with
        // a limit of 100 and sizes 60, 50 and 30, the first and third are kept (90 bytes). An
        // entry without a declared size isn't cached, as its cost is unknown beforehand. While
        // indexing, entries not kept are still read in full, which checks them and yields their
        // size.
        const bool keep = wanted || (indexing && declared >= 0 && cachedBytes + declared <= cacheLimit);
        if (!indexing && !wanted) {
            if (archive_read_data_skip(reader) != ARCHIVE_OK) {
                fail(QStringLiteral("corrupt archive (%1)").arg(archiveError(reader)));
                ok = false;
                break;
            }
            ++position;
            continue;
        }

        // The declared size is only a claim of the archive: room is reserved for at most
        // one read-ahead block and grows with the bytes that really arrive, so a header
        // announcing a huge entry cannot reserve memory by itself.
        QByteArray data;
        if (keep && declared > 0)
            data.reserve(int(std::min<qint64>(declared, InitialEntryReserve)));
        qint64 total = 0;
        EntryBytes bytes(reader, entry);
        try {
        for (;;) {
            const qint64 n = bytes.read(chunk.data(), chunk.size());
            if (n == 0)
                break;
            if (n < 0) {
                fail(deviceFailed ? QStringLiteral("couldn't read entry '%1' (%2)").arg(name, deviceError())
                                  : QStringLiteral("corrupt or truncated entry '%1' (%2)").arg(name, bytes.reason()));
                ok = false;
                break;
            }
            total += n;
            // Needed besides the check of the declared size, for entries that declare none.
            if (total > maxEntrySize) {
                fail(QStringLiteral("entry '%1' is larger than the %2 bytes accepted").arg(name).arg(maxEntrySize));
                ok = false;
                break;
            }
            if (keep)
                data.append(chunk.constData(), int(n));
        }
        } catch (const std::bad_alloc &) {
            fail(QStringLiteral("not enough memory to read entry '%1'").arg(name));
            ok = false;
        }
        if (!ok)
            break;
        // Catches an ordinary entry whose data stops early, for which EntryBytes just reports the
        // end.
        if (declared >= 0 && total != declared) {
            fail(QStringLiteral("truncated entry '%1'").arg(name));
            ok = false;
            break;
        }
        if (wanted) {
            *wantedData = data;
            found = true;
            break;
        }
        // Only reached while indexing: a fetch has either skipped the entry or left the loop by
        // now. Entries therefore stay untouched during a fetch, and the reference that
        // getFileData() holds into them stays valid.
        Entry e;
        e.name = name;
        e.size = total;
        e.position = position++;
        e.cached = keep;
        if (keep) {
            e.data = data;
            cachedBytes += total;
        }
        entries.append(e);
    }

    if (ok && indexing) {
        // Let the device see its own end, so that a compressed stream checks its trailer;
        // what follows the end marker may only be zero padding.
        qint64 trailing = 0;
        while (trailing <= MaxTrailingBytes) {
            // Libarchive is done with inBuffer at this point, so the device is read directly.
            // Bytes that its last chunk held beyond the end marker don't count in trailing, but
            // they are already part of trailingZeros.
            const la_ssize_t n = readFromDevice(nullptr, this, nullptr);
            if (n == 0)
                break;
            if (n < 0) {
                fail(QStringLiteral("corrupt archive after its last entry (%1)").arg(deviceError()));
                ok = false;
                break;
            }
            trailing += n;
        }
        if (ok && trailing > MaxTrailingBytes) {
            fail(QStringLiteral("unexpected data after the end of the archive"));
            ok = false;
        }
        // Tested only after the device was drained, because the run of zeros must reach to the
        // very last byte: 1536 closing zeros pass, 512 don't.
        if (ok && trailingZeros < EndMarkerSize) {
            fail(QStringLiteral("truncated archive (end marker missing)"));
            ok = false;
        }
    }
    if (reader)
        archive_read_free(reader);

    if (ok && !indexing && !found) {
        fail(QStringLiteral("the archive changed while it was open"));
        ok = false;
    }
    return ok;
}

// No filter is added because compression is the device's job. On failure writer is null again,
// which acceptsEntry() and finishWriting() rely on.
bool VyrTarFile::Private::startWriting()
{
    writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_none(writer);
    if (archive_write_open(writer, this, nullptr, writeToDevice, nullptr) != ARCHIVE_OK) {
        fail(QStringLiteral("couldn't start writing (%1)").arg(archiveError(writer)));
        archive_write_free(writer);
        writer = nullptr;
        return false;
    }
    return true;
}

// Appends one entry of exactly size bytes, read from where source stands. The header with the size
// goes out first and can't be taken back, so each failure from there on goes through breakOff()
// and not just fail(). The caller has checked the name, the size and the state.
bool VyrTarFile::Private::writeEntry(QIODevice *source, qint64 size, const QString &name, const bool *abort)
{
    struct archive_entry *entry = archive_entry_new();
    const QByteArray utf8 = name.toUtf8();
    archive_entry_set_pathname_utf8(entry, utf8.constData());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, size);
    archive_entry_set_mtime(entry, QDateTime::currentSecsSinceEpoch(), 0);
    const int r = archive_write_header(writer, entry);
    archive_entry_free(entry);
    // A warning counts as a failure here, unlike in nextHeader().
    if (r != ARCHIVE_OK) {
        breakOff(QStringLiteral("couldn't add '%1' (%2)").arg(name, deviceFailed ? deviceError() : archiveError(writer)));
        return false;
    }
    QVector<char> chunk(ChunkSize);
    qint64 done = 0;
    while (done < size) {
        if (aborted(abort)) {
            breakOff(QStringLiteral("adding '%1' was aborted; the archive is incomplete").arg(name));
            return false;
        }
        // Never asks for more than the size promised in the header, so a source that holds more is
        // left standing right after the entry. A source that gives nothing before size is reached
        // breaks the archive.
        const qint64 n = source->read(chunk.data(), std::min<qint64>(chunk.size(), size - done));
        if (n <= 0) {
            breakOff(QStringLiteral("couldn't read the data of '%1' (%2)").arg(name, source->errorString()));
            return false;
        }
        if (archive_write_data(writer, chunk.constData(), size_t(n)) != n) {
            breakOff(QStringLiteral("couldn't write '%1' (%2)").arg(name, deviceFailed ? deviceError() : archiveError(writer)));
            return false;
        }
        done += n;
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
        breakOff(QStringLiteral("couldn't write '%1' (%2)").arg(name, deviceFailed ? deviceError() : archiveError(writer)));
        return false;
    }
    if (!written.contains(name))
        writtenOrder.append(name);
    else {
        // The name moves to the end, so that the order matches what fileNames() gives after
        // reopening, where the last occurrence counts: adding a, b, a leaves b, a. Both entries
        // named a are in the archive.
        writtenOrder.removeAll(name);
        writtenOrder.append(name);
    }
    written.insert(name, size);
    return true;
}

bool VyrTarFile::Private::finishWriting()
{
    bool ok = !broken;
    // A refused call in between, such as readEntries() on an archive being written, may have
    // replaced the error text; what close() reports has to be the first cause.
    if (broken)
        error = brokenReason;
    if (writer) {
        // Closing writes the end marker; an incomplete archive gets none, so that it never
        // passes for a complete one.
        if (ok && archive_write_close(writer) != ARCHIVE_OK) {
            fail(QStringLiteral("couldn't finish the archive (%1)").arg(deviceFailed ? deviceError() : archiveError(writer)));
            ok = false;
        }
        archive_write_free(writer);
        writer = nullptr;
    }
    return ok;
}

// Must run while mode still says Writing, since that decides between cancel() and finish().
// Cancelling a VyrGZFile leaves the previous file in place. A failed finish() matters only for
// writing, where it means that the file didn't become complete.
bool VyrTarFile::Private::releaseDevice(bool success)
{
    bool ok = true;
    if (openedDevice && device) {
        if (auto *gz = qobject_cast<VyrGZFile *>(device)) {
            if (mode == Mode::Writing && !success) {
                gz->cancel();
            } else if (!gz->finish() && mode == Mode::Writing) {
                fail(QStringLiteral("couldn't complete the compressed file (%1)").arg(gz->errorString()));
                ok = false;
            }
        } else {
            device->close();
        }
    }
    openedDevice = false;
    return ok;
}

VyrTarFile::VyrTarFile(QIODevice *device) : d(new Private)
{
    d->device = device;
}

VyrTarFile::VyrTarFile(const QString &gzFileName, int compressionLevel) : d(new Private)
{
    d->ownDevice.reset(new VyrGZFile(gzFileName));
    d->ownDevice->setCompressionLevel(compressionLevel);
    d->device = d->ownDevice.get();
}

// Closes like close() but drops the result: an intact archive that was being written is completed
// here and replaces the old file. To prevent that, call abandon() first; to learn of a failure,
// call close().
VyrTarFile::~VyrTarFile()
{
    close();
}

bool VyrTarFile::open(QIODevice::OpenMode mode)
{
    QMutexLocker lock(&d->mutex);
    // Tested before anything is cleared, so that a second open() leaves the index or the writer of
    // the open archive alone.
    if (d->mode != Private::Mode::Closed) {
        d->fail(QStringLiteral("already open"));
        return false;
    }
    if (!d->device) {
        d->fail(QStringLiteral("no device"));
        return false;
    }
    d->error.clear();
    d->entries.clear();
    d->byName.clear();
    d->unlisted.clear();
    d->written.clear();
    d->writtenOrder.clear();
    d->broken = false;
    d->brokenReason.clear();
    d->deviceFailed = false;
    d->threw = false;

    // ReadWrite contains the WriteOnly bit and therefore counts as writing.
    const bool writing = (mode & QIODevice::WriteOnly) != 0;
    if (!writing && !(mode & QIODevice::ReadOnly)) {
        d->fail(QStringLiteral("invalid open mode %1").arg(int(mode)));
        return false;
    }
    d->openedDevice = false;
    if (!d->device->isOpen()) {
        const QIODevice::OpenMode deviceMode =
            writing ? ((mode & QIODevice::ReadWrite) | QIODevice::Truncate) : QIODevice::ReadOnly;
        if (!d->device->open(deviceMode)) {
            d->fail(QStringLiteral("couldn't open (%1)").arg(d->device->errorString()));
            return false;
        }
        d->openedDevice = true;
    } else if (writing ? !d->device->isWritable() : !d->device->isReadable()) {
        d->fail(QStringLiteral("the device is not open for %1").arg(writing ? "writing" : "reading"));
        return false;
    }
    // Taken after the device was opened, because pos() must be that of the open device. A
    // sequential device has no position to return to.
    d->startPosition = d->device->isSequential() ? 0 : d->device->pos();

    if (writing) {
        // Set before startWriting() so that releaseDevice() cancels the target if that fails,
        // rather than completing it.
        d->mode = Private::Mode::Writing;
        if (!d->startWriting()) {
            d->releaseDevice(false);
            d->mode = Private::Mode::Closed;
            return false;
        }
        return true;
    }

    d->mode = Private::Mode::Reading;
    if (!d->scan(-1, nullptr)) {
        // A failed scan leaves the entries it had read up to then; they go, so that a failed
        // open() shows no partial index. The name lookup is filled only after success and is still
        // empty here.
        d->entries.clear();
        d->unlisted.clear();
        d->releaseDevice(false);
        d->mode = Private::Mode::Closed;
        return false;
    }
    // Going upwards lets a later entry overwrite an earlier one of the same name, so the last
    // occurrence wins, as it does when a tar file is unpacked.
    for (int i = 0; i < d->entries.size(); ++i)
        d->byName.insert(d->entries[i].name, i);
    return true;
}

bool VyrTarFile::isOpen() const
{
    QMutexLocker lock(&d->mutex);
    return d->mode != Private::Mode::Closed;
}

bool VyrTarFile::isWritable() const
{
    QMutexLocker lock(&d->mutex);
    return d->mode == Private::Mode::Writing;
}

bool VyrTarFile::addFile(QIODevice *device, const QString &entryName)
{
    return addFile(device, entryName, static_cast<const bool *>(nullptr));
}

bool VyrTarFile::addFile(QIODevice *device, const QString &entryName, const bool &abort)
{
    return addFile(device, entryName, &abort);
}

// Refusals made here use fail() only: nothing has been written, so the archive stays whole and
// further entries can be added. Only writeEntry() can break it off. The data is taken from the
// device's beginning, except for a sequential device, which gives what it has left.
bool VyrTarFile::addFile(QIODevice *device, const QString &entryName, const bool *abort)
{
    QMutexLocker lock(&d->mutex);
    if (!d->acceptsEntry(entryName))
        return false;
    if (!device) {
        d->fail(QStringLiteral("can't add '%1': no data").arg(entryName));
        return false;
    }
    if (!d->nameAccepted(entryName))
        return false;
    // An abort at this point costs only this entry; once writeEntry() has begun, it makes the
    // archive incomplete.
    if (aborted(abort))
        return false;

    // A buffer's content is at hand whatever its open mode.
    if (auto *buffer = qobject_cast<QBuffer *>(device)) {
        QBuffer copy;
        // QByteArray shares its data, so this copies no bytes. The caller's buffer may be closed
        // or stand anywhere; its position isn't touched.
        copy.setData(buffer->data());
        copy.open(QIODevice::ReadOnly);
        if (copy.size() > d->maxEntrySize) {
            d->fail(QStringLiteral("can't add '%1': larger than %2 bytes").arg(entryName).arg(d->maxEntrySize));
            return false;
        }
        return d->writeEntry(&copy, copy.size(), entryName, abort);
    }

    // A file that is open only for writing (a temporary file just filled) is read through a
    // second handle on the same file.
    auto *fileDevice = qobject_cast<QFileDevice *>(device);
    if (device->isOpen() && !device->isReadable() && fileDevice) {
        // Bytes still in Qt's write buffer would be missing from what the second handle reads, and
        // its size() would be too small.
        fileDevice->flush();
        QFile reader(fileDevice->fileName());
        if (!reader.open(QIODevice::ReadOnly)) {
            d->fail(QStringLiteral("can't add '%1': %2").arg(entryName, reader.errorString()));
            return false;
        }
        if (reader.size() > d->maxEntrySize) {
            d->fail(QStringLiteral("can't add '%1': larger than %2 bytes").arg(entryName).arg(d->maxEntrySize));
            return false;
        }
        return d->writeEntry(&reader, reader.size(), entryName, abort);
    }

    const bool wasOpen = device->isOpen();
    if (!wasOpen && !device->open(QIODevice::ReadOnly)) {
        d->fail(QStringLiteral("can't add '%1': %2").arg(entryName, device->errorString()));
        return false;
    }
    if (!device->isReadable()) {
        d->fail(QStringLiteral("can't add '%1': the device is not readable").arg(entryName));
        return false;
    }
    bool ok = false;
    // The tar header states the size before the data, so a stream of unknown length has to be
    // collected in memory first. The limit is checked before each append, so data never grows
    // beyond it.
    if (device->isSequential()) {
        // Unknown length: the rest of the stream, bounded.
        QByteArray data;
        QVector<char> chunk(ChunkSize);
        for (;;) {
            const qint64 n = device->read(chunk.data(), chunk.size());
            if (n <= 0)
                break;
            if (data.size() + n > d->maxEntrySize) {
                d->fail(QStringLiteral("can't add '%1': larger than %2 bytes").arg(entryName).arg(d->maxEntrySize));
                if (!wasOpen)
                    device->close();
                return false;
            }
            data.append(chunk.constData(), int(n));
        }
        QBuffer copy(&data);
        copy.open(QIODevice::ReadOnly);
        ok = d->writeEntry(&copy, data.size(), entryName, abort);
    } else {
        // The whole content is wanted, so reading starts at 0, and a device the caller had open
        // gets its old position back, also after a failure. One opened here is simply closed.
        const qint64 previous = device->pos();
        const qint64 size = device->size();
        if (size > d->maxEntrySize) {
            d->fail(QStringLiteral("can't add '%1': larger than %2 bytes").arg(entryName).arg(d->maxEntrySize));
        } else if (!device->seek(0)) {
            d->fail(QStringLiteral("can't add '%1': can't read from the start").arg(entryName));
        } else {
            ok = d->writeEntry(device, size, entryName, abort);
        }
        if (wasOpen)
            device->seek(previous);
    }
    if (!wasOpen)
        device->close();
    return ok;
}

bool VyrTarFile::addData(const QByteArray &data, const QString &entryName)
{
    QByteArray copy(data);
    QBuffer buffer(&copy);
    // The buffer needn't be opened, as addFile() takes a QBuffer's content whatever its mode. The
    // mutex is taken there.
    return addFile(&buffer, entryName);
}

// Unlike addFile(), reads from the device's current position, needs it open already and doesn't
// move it back. The caller vouches for the size: with fewer bytes than that, the archive becomes
// incomplete.
bool VyrTarFile::addStream(QIODevice *device, qint64 size, const QString &entryName, const bool *abort)
{
    QMutexLocker lock(&d->mutex);
    if (!d->acceptsEntry(entryName))
        return false;
    if (!device || !device->isReadable() || size < 0) {
        d->fail(QStringLiteral("can't add '%1': no data").arg(entryName));
        return false;
    }
    if (!d->nameAccepted(entryName))
        return false;
    if (size > d->maxEntrySize) {
        d->fail(QStringLiteral("can't add '%1': larger than %2 bytes").arg(entryName).arg(d->maxEntrySize));
        return false;
    }
    if (aborted(abort))
        return false;
    return d->writeEntry(device, size, entryName, abort);
}

// Entries arrive in archive order, not in the order of entryNames, and a name given twice is
// delivered once. All names are looked up first, so an unknown one fails before take() is called
// at all. The mutex is held while take() runs, so take() must not call back into this object.
bool VyrTarFile::readEntries(const QStringList &entryNames, const EntryReader &take, const bool *abort)
{
    QMutexLocker lock(&d->mutex);
    if (d->mode != Private::Mode::Reading) {
        d->fail(QStringLiteral("can't read entries: the archive is not open for reading"));
        return false;
    }
    QSet<int> positions;
    for (const QString &name : entryNames) {
        const auto it = d->byName.constFind(name);
        if (it == d->byName.constEnd()) {
            d->fail(QStringLiteral("no entry '%1'").arg(name));
            return false;
        }
        positions.insert(d->entries[it.value()].position);
    }
    if (positions.isEmpty())
        return true;
    return d->rewind() && d->stream(positions, take, abort);
}

// Lets a caller give up an archive being written, so that close() fails and a named gzip file
// keeps its old content. An earlier failure keeps its own reason.
void VyrTarFile::abandon(const QString &reason)
{
    QMutexLocker lock(&d->mutex);
    if (d->mode == Private::Mode::Writing && !d->broken)
        d->breakOff(reason.isEmpty() ? QStringLiteral("an entry could not be written") : reason);
}

bool VyrTarFile::isIncomplete() const
{
    QMutexLocker lock(&d->mutex);
    return d->mode == Private::Mode::Writing && d->broken;
}

bool VyrTarFile::fileExists(const QString &entryName) const
{
    QMutexLocker lock(&d->mutex);
    if (d->mode == Private::Mode::Reading)
        return d->byName.contains(entryName);
    if (d->mode == Private::Mode::Writing)
        return d->written.contains(entryName);
    return false;
}

// The ok flag is what tells an empty entry from a missing or unreadable one, as the data is empty
// in each case. An entry that isn't cached costs a pass from the archive's start up to that entry,
// and its data isn't put into the cache afterwards.
QByteArray VyrTarFile::getFileData(const QString &entryName, bool *ok)
{
    QMutexLocker lock(&d->mutex);
    if (ok)
        *ok = false;
    if (d->mode != Private::Mode::Reading)
        return QByteArray();
    const auto it = d->byName.constFind(entryName);
    if (it == d->byName.constEnd())
        return QByteArray();
    const Private::Entry &entry = d->entries[it.value()];
    if (entry.cached) {
        if (ok)
            *ok = true;
        return entry.data;
    }
    QByteArray data;
    if (!d->rewind() || !d->scan(entry.position, &data))
        return QByteArray();
    if (ok)
        *ok = true;
    return data;
}

// The caller owns the returned buffer, which has no parent. It holds its own share of the data and
// so stays usable after close(). Null means that the entry is missing or couldn't be read.
QIODevice *VyrTarFile::getFile(const QString &entryName)
{
    bool ok = false;
    const QByteArray data = getFileData(entryName, &ok);
    if (!ok)
        return nullptr;
    auto *buffer = new QBuffer;
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

QStringList VyrTarFile::fileNames() const
{
    QMutexLocker lock(&d->mutex);
    if (d->mode == Private::Mode::Writing)
        return d->writtenOrder;
    QStringList names;
    // Lists a repeated name once, at its last place: for entries a, b, a the lookup holds a=2 and
    // b=1, so the result is b, a. Index 0 is reported by unlistedEntries() instead.
    for (int i = 0; i < d->entries.size(); ++i)
        if (d->byName.value(d->entries[i].name) == i)
            names.append(d->entries[i].name);
    return names;
}

QList<VyrTarFile::Unlisted> VyrTarFile::unlistedEntries() const
{
    QMutexLocker lock(&d->mutex);
    if (d->mode != Private::Mode::Reading)
        return {};
    QList<Unlisted> found = d->unlisted;
    for (int i = 0; i < d->entries.size(); ++i) {
        const Private::Entry &entry = d->entries[i];
        if (d->byName.value(entry.name) == i)
            continue;
        Unlisted earlier;
        earlier.name = entry.name;
        earlier.kind = Unlisted::EarlierOfSameName;
        earlier.what = QStringLiteral("an earlier entry of the same name (%1 bytes)").arg(entry.size);
        found.append(earlier);
    }
    return found;
}

QString VyrTarFile::entryNameProblem(const QString &entryName)
{
    return nameProblem(entryName);
}

// Gives -1 for an unknown name and for a closed archive, so that 0 always means an empty entry.
qint64 VyrTarFile::fileSize(const QString &entryName) const
{
    QMutexLocker lock(&d->mutex);
    if (d->mode == Private::Mode::Writing)
        return d->written.value(entryName, -1);
    const auto it = d->byName.constFind(entryName);
    return it == d->byName.constEnd() ? -1 : d->entries[it.value()].size;
}

bool VyrTarFile::close()
{
    QMutexLocker lock(&d->mutex);
    if (d->mode == Private::Mode::Closed)
        return true;
    bool ok = true;
    if (d->mode == Private::Mode::Writing) {
        // The writer goes first, because closing it still sends bytes to the device.
        // releaseDevice() is called before "&& ok" so that it also runs after a failure, where it
        // has to cancel.
        ok = d->finishWriting();
        ok = d->releaseDevice(ok) && ok;
    } else {
        d->releaseDevice(true);
    }
    d->entries.clear();
    d->byName.clear();
    d->unlisted.clear();
    d->mode = Private::Mode::Closed;
    return ok;
}

QString VyrTarFile::errorString() const
{
    QMutexLocker lock(&d->mutex);
    return d->error;
}

// Used only while open() builds the index, so a change affects the next open(); what is cached
// already stays. With a limit of 0 only empty entries are cached.
void VyrTarFile::setCacheLimit(qint64 bytes)
{
    QMutexLocker lock(&d->mutex);
    d->cacheLimit = std::max<qint64>(0, bytes);
}

void VyrTarFile::setMaxEntrySize(qint64 bytes)
{
    QMutexLocker lock(&d->mutex);
    // Entry data is held in a QByteArray and its sizes are cast to int, so the limit stays below
    // the largest int: 5 GiB becomes 2147483583, and a negative value becomes 0. The limit also
    // applies when an entry that isn't cached is read again, including the entries passed on the
    // way to it.
    d->maxEntrySize = std::max<qint64>(0, std::min(bytes, qint64(std::numeric_limits<int>::max() - 64)));
}

} // namespace io
} // namespace qel
