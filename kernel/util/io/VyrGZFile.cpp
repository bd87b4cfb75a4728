/*
 * Presents a gzip file or device as an unbuffered, one-way QIODevice on top of libarchive's raw
 * format and gzip filter. Reading pulls compressed blocks through readFromTarget(), which keeps
 * the last eight bytes, while readData() sums CRC and length to compare with them at the end.
 * Writing pushes data through writeToTarget(); a file opened by name is replaced only when
 * finish() commits it. fail() latches the first error, and reads and writes then return -1 until
 * the next open() or reset(). close(), cancel() and a failed start all end in finish().
 */
#include "kernel/util/io/VyrGZFile.h"

#include "kernel/util/Logger.h"

#include <QFile>
#include <QSaveFile>
#include <QVector>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qel {
namespace io {

namespace {
constexpr qint64 ChunkSize = 64 * 1024;
}

// State shared with the libarchive callbacks, which get it as their client data pointer. An
// external target is not owned and must outlive its use here.
struct VyrGZFile::Private
{
    QString fileName;
    QIODevice *external = nullptr;       // target given by the caller
    std::unique_ptr<QIODevice> ownFile;  // QFile or QSaveFile on fileName
    // Tells finish() whether to close the target; a device the caller had already opened stays
    // open.
    bool openedTarget = false;           // we opened the target and close it again
    int level = 9;

    struct archive *stream = nullptr;
    QVector<char> inBuffer;
    bool endReached = false;
    bool failed = false;
    // Separates a failing target from bad compressed data, so that the error message names the
    // right side.
    bool targetFailed = false;
    QString error;

    // The gzip layer of the archive library does not check the trailer, so the CRC-32 and
    // length of what was decompressed are compared with the stream's last eight bytes here.
    uLong crc = 0;
    quint64 decompressed = 0;
    char tail[8] = {};
    int tailLength = 0;

    void resetCheck()
    {
        crc = crc32(0L, Z_NULL, 0);
        decompressed = 0;
        tailLength = 0;
    }

    // Keeps the last eight compressed bytes across blocks of any size. With eight bytes held and a
    // block of 3, the newest 5 move to the front and the 3 are appended.
    void remember(const char *data, qint64 n)
    {
        if (n >= 8) {
            memcpy(tail, data + n - 8, 8);
            tailLength = 8;
            return;
        }
        // Keeps only as many old bytes as still fit: with 4 held and 2 new ones, all 4 stay and
        // the length becomes 6.
        const int keep = std::min(tailLength, int(8 - n));
        memmove(tail, tail + tailLength - keep, size_t(keep));
        memcpy(tail + keep, data, size_t(n));
        tailLength = keep + int(n);
    }

    bool trailerMatches() const
    {
        if (tailLength < 8)
            return false;
        // Assembles a little-endian number: the bytes 00 10 00 00 give 4096. The quint8 casts keep
        // bytes above 0x7f from being sign-extended.
        auto le32 = [this](int at) {
            return quint32(quint8(tail[at])) | (quint32(quint8(tail[at + 1])) << 8)
                   | (quint32(quint8(tail[at + 2])) << 16) | (quint32(quint8(tail[at + 3])) << 24);
        };
        // The trailer stores the length modulo 2^32, so 5 GiB of data (5368709120 bytes) must
        // match 1073741824.
        return le32(0) == quint32(crc) && le32(4) == quint32(decompressed & 0xffffffffu);
    }

    QIODevice *target() const { return external ? external : ownFile.get(); }
};

namespace {

// Hands libarchive the shared input buffer, which stays valid until the next call. Returning 0
// signals the end of input and -1 a failure.
la_ssize_t readFromTarget(struct archive *, void *clientData, const void **buffer)
{
    auto *p = static_cast<VyrGZFile::Private *>(clientData);
    const qint64 n = p->target()->read(p->inBuffer.data(), p->inBuffer.size());
    *buffer = p->inBuffer.constData();
    if (n < 0) {
        p->targetFailed = true;
        return -1;
    }
    if (n > 0)
        p->remember(p->inBuffer.constData(), n);
    return static_cast<la_ssize_t>(n);
}

la_ssize_t writeToTarget(struct archive *, void *clientData, const void *buffer, size_t length)
{
    auto *p = static_cast<VyrGZFile::Private *>(clientData);
    qint64 done = 0;
    // A device may accept less than it is offered, so the rest is offered again. Zero counts as
    // failure, as the loop would otherwise not end.
    while (done < qint64(length)) {
        const qint64 n = p->target()->write(static_cast<const char *>(buffer) + done, qint64(length) - done);
        if (n <= 0) {
            p->targetFailed = true;
            return -1;
        }
        done += n;
    }
    return static_cast<la_ssize_t>(length);
}

} // namespace

VyrGZFile::VyrGZFile(const QString &fileName, QObject *parent) : QIODevice(parent), d(new Private)
{
    d->fileName = fileName;
    d->inBuffer.resize(ChunkSize);
}

VyrGZFile::VyrGZFile(QIODevice *target, QObject *parent) : QIODevice(parent), d(new Private)
{
    d->external = target;
    d->inBuffer.resize(ChunkSize);
}

VyrGZFile::~VyrGZFile()
{
    // Destroying an open writer completes the file and replaces the target; an unwanted result
    // needs cancel() first.
    if (isOpen())
        close();
}

QString VyrGZFile::fileName() const
{
    return d->fileName;
}

void VyrGZFile::setCompressionLevel(int level)
{
    // Clamped to 0 to 9, so 12 becomes 9. The level is read when writing starts, so a change
    // applies from the next open().
    d->level = std::max(0, std::min(9, level));
}

int VyrGZFile::compressionLevel() const
{
    return d->level;
}

bool VyrGZFile::hasError() const
{
    return d->failed;
}

void VyrGZFile::fail(const QString &message)
{
    // Only the first failure is stored and logged, so follow-up errors do not hide the cause.
    if (!d->failed) {
        d->failed = true;
        d->error = message;
        setErrorString(message);
        QEL_LOG(log::Warning, "io", message);
    }
}

bool VyrGZFile::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString(QStringLiteral("The compressed stream is already open"));
        return false;
    }
    // Leaves just the direction bits. ReadWrite matches neither single direction and is refused.
    const OpenMode access = mode & ReadWrite;
    if (access != ReadOnly && access != WriteOnly) {
        setErrorString(QStringLiteral("A compressed stream opens either for reading or for writing"));
        QEL_LOG(log::Warning, "io", errorString());
        return false;
    }
    d->failed = false;
    d->targetFailed = false;
    d->error.clear();
    d->endReached = false;

    if (!d->external) {
        // Writing goes to a temporary file that replaces the named one on commit; reading opens
        // the file directly. finish() drops this object, so each open() creates a new one.
        if (access == WriteOnly)
            d->ownFile.reset(new QSaveFile(d->fileName));
        else
            d->ownFile.reset(new QFile(d->fileName));
    }
    QIODevice *t = d->target();
    if (!t) {
        setErrorString(QStringLiteral("No target device"));
        return false;
    }
    d->openedTarget = false;
    if (!t->isOpen()) {
        if (!t->open(access == WriteOnly ? (WriteOnly | Truncate) : ReadOnly)) {
            setErrorString(QStringLiteral("Couldn't open '%1': %2").arg(d->fileName, t->errorString()));
            QEL_LOG(log::Warning, "io", errorString());
            d->ownFile.reset();
            return false;
        }
        d->openedTarget = true;
    } else if ((access == ReadOnly && !t->isReadable()) || (access == WriteOnly && !t->isWritable())) {
        setErrorString(QStringLiteral("The target device is not open for this direction"));
        QEL_LOG(log::Warning, "io", errorString());
        return false;
    }

    // Opened before the stream is started, because finish() does nothing on a closed device and
    // releaseStream() chooses its free function by the open mode.
    QIODevice::open(access | Unbuffered);
    const bool started = access == ReadOnly ? startReading() : startWriting();
    if (!started) {
        // The reason was logged by fail(); nothing usable is left open.
        const QString reason = errorString();
        if (access == WriteOnly)
            cancel();
        else
            finish();
        d->failed = true;
        // Closing the base device cleared the error string, so the saved reason is put back for
        // the caller.
        setErrorString(reason);
        return false;
    }
    return true;
}

bool VyrGZFile::startReading()
{
    // Checksum, length and tail must start afresh together with the stream, as reset() also comes
    // through here.
    d->resetCheck();
    d->stream = archive_read_new();
    archive_read_support_filter_gzip(d->stream);
    archive_read_support_format_raw(d->stream);
    if (archive_read_open2(d->stream, d.get(), nullptr, readFromTarget, nullptr, nullptr) != ARCHIVE_OK) {
        fail(QStringLiteral("Not a readable compressed stream: %1")
                 .arg(QString::fromUtf8(archive_error_string(d->stream))));
        return false;
    }
    struct archive_entry *entry = nullptr;
    const int r = archive_read_next_header(d->stream, &entry);
    // A warning still leaves a usable entry; anything else, the end of input included, is refused.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        const char *why = archive_error_string(d->stream);
        fail(QStringLiteral("Not a gzip stream%1").arg(why ? QStringLiteral(": ") + QString::fromUtf8(why) : QString()));
        return false;
    }
    // The raw reader accepts anything; only a gzip layer makes it ours.
    if (archive_filter_count(d->stream) < 2 || archive_filter_code(d->stream, 0) != ARCHIVE_FILTER_GZIP) {
        fail(QStringLiteral("Not a gzip stream"));
        return false;
    }
    return true;
}

bool VyrGZFile::startWriting()
{
    d->stream = archive_write_new();
    archive_write_add_filter_gzip(d->stream);
    archive_write_set_format_raw(d->stream);
    // No blocking: padding after the gzip trailer would be taken for garbage by gunzip.
    archive_write_set_bytes_per_block(d->stream, 0);
    // libarchive takes option values as text.
    const QByteArray level = QByteArray::number(d->level);
    if (archive_write_set_filter_option(d->stream, "gzip", "compression-level", level.constData()) != ARCHIVE_OK
        || archive_write_open(d->stream, d.get(), nullptr, writeToTarget, nullptr) != ARCHIVE_OK) {
        fail(QStringLiteral("Couldn't start the compressed stream: %1")
                 .arg(QString::fromUtf8(archive_error_string(d->stream))));
        return false;
    }
    // The raw format needs one regular file entry before any data but writes no header for it, so
    // the name and permissions do not reach the output.
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    const int r = archive_write_header(d->stream, entry);
    // Freed before the result is checked, so both paths release it.
    archive_entry_free(entry);
    if (r != ARCHIVE_OK) {
        fail(QStringLiteral("Couldn't start the compressed stream: %1")
                 .arg(QString::fromUtf8(archive_error_string(d->stream))));
        return false;
    }
    return true;
}

qint64 VyrGZFile::readData(char *data, qint64 maxSize)
{
    if (d->failed || !d->stream)
        return -1;
    if (d->endReached || maxSize <= 0)
        return 0;
    const la_ssize_t n = archive_read_data(d->stream, data, size_t(maxSize));
    if (n < 0) {
        const char *why = archive_error_string(d->stream);
        fail(d->targetFailed ? QStringLiteral("Couldn't read '%1'").arg(d->fileName)
                             : QStringLiteral("Corrupt or truncated gzip stream: %1")
                                   .arg(why && *why ? QString::fromUtf8(why) : QStringLiteral("unexpected end")));
        return -1;
    }
    // The trailer is compared only when a read reaches the end; a caller that stops early gets no
    // checksum verdict.
    if (n == 0) {
        d->endReached = true;
        if (!d->trailerMatches()) {
            fail(QStringLiteral("Corrupt gzip stream: checksum or length mismatch"));
            return -1;
        }
        return 0;
    }
    // Covers the bytes just delivered, continuing from the previous call.
    d->crc = crc32(d->crc, reinterpret_cast<const Bytef *>(data), uInt(n));
    d->decompressed += quint64(n);
    return n;
}

qint64 VyrGZFile::writeData(const char *data, qint64 maxSize)
{
    if (d->failed || !d->stream)
        return -1;
    qint64 done = 0;
    while (done < maxSize) {
        // Passes on at most 64 KiB at a time: 150000 bytes go in as 65536, 65536 and 18928.
        const la_ssize_t n = archive_write_data(d->stream, data + done, size_t(std::min(maxSize - done, ChunkSize)));
        if (n <= 0) {
            fail(QStringLiteral("Couldn't write the compressed stream to '%1': %2")
                     .arg(d->fileName, d->targetFailed ? d->target()->errorString()
                                                       : QString::fromUtf8(archive_error_string(d->stream))));
            return -1;
        }
        done += n;
    }
    return done;
}

bool VyrGZFile::atEnd() const
{
    // The end is known only after a read has returned 0, so a loop on atEnd() must accept one last
    // empty read. An error also counts as the end, which stops such loops.
    return !isOpen() || d->failed || !d->stream || (d->endReached && QIODevice::bytesAvailable() == 0);
}

bool VyrGZFile::reset()
{
    if (!isOpen() || (openMode() & ReadWrite) != ReadOnly)
        return false;
    QIODevice *t = d->target();
    // The old decompressor holds state for its former position, so it is dropped before the target
    // is rewound. Clearing the flags makes a stream readable again after an error.
    releaseStream();
    d->failed = false;
    d->targetFailed = false;
    d->endReached = false;
    if (t->isSequential() ? !t->reset() : !t->seek(0)) {
        fail(QStringLiteral("Couldn't rewind '%1'").arg(d->fileName));
        return false;
    }
    return startReading();
}

void VyrGZFile::releaseStream()
{
    if (!d->stream)
        return;
    // Reading and writing streams have separate free functions, so this must run while the
    // device's open mode is still set.
    if (openMode() & WriteOnly) {
        archive_write_free(d->stream);
    } else {
        archive_read_free(d->stream);
    }
    d->stream = nullptr;
}

bool VyrGZFile::finish()
{
    // A repeated call changes nothing and reports the earlier outcome.
    if (!isOpen())
        return !d->failed;
    const bool writing = (openMode() & WriteOnly) != 0;
    if (writing && d->stream && !d->failed) {
        // Pushes the last compressed data and the gzip trailer to the target. It is called
        // separately because its result decides whether the file may be committed.
        if (archive_write_close(d->stream) != ARCHIVE_OK)
            fail(QStringLiteral("Couldn't finish the compressed stream '%1': %2")
                     .arg(d->fileName, QString::fromUtf8(archive_error_string(d->stream))));
    }
    // Freed while the target still exists, since freeing a write stream can still call
    // writeToTarget().
    releaseStream();
    QIODevice *t = d->target();
    if (writing && !d->external) {
        auto *saveFile = static_cast<QSaveFile *>(d->ownFile.get());
        if (d->failed) {
            saveFile->cancelWriting();
            // After cancelWriting() this commit only removes the temporary file, and the old
            // target stays.
            saveFile->commit();
        } else if (!saveFile->commit()) {
            fail(QStringLiteral("Couldn't write '%1': %2").arg(d->fileName, saveFile->errorString()));
        }
    } else if (d->openedTarget && t) {
        t->close();
    }
    d->ownFile.reset();
    d->openedTarget = false;
    QIODevice::close();
    return !d->failed;
}

void VyrGZFile::close()
{
    // Discards the result; hasError() still gives it until the next open().
    finish();
}

void VyrGZFile::cancel()
{
    if (!isOpen())
        return;
    if ((openMode() & WriteOnly) && !d->failed) {
        // Set directly instead of through fail(), so a deliberate cancel is not logged as a
        // warning. finish() then drops the temporary file; a device supplied by the caller keeps
        // the bytes it has already received.
        d->failed = true;
        d->error = QStringLiteral("Writing was cancelled");
        setErrorString(d->error);
    }
    finish();
}

} // namespace io
} // namespace qel
