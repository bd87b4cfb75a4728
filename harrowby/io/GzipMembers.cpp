#include "harrowby/io/GzipMembers.h"

#include <QByteArray>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <deque>

namespace qel {
namespace project {

namespace {

// One complete gzip member (header, deflate data, CRC-32 and length) of a block.
QByteArray compressMember(const QByteArray &block, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    out.resize(int(deflateBound(&stream, uLong(block.size())) + 32));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
    stream.avail_in = uInt(block.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.resize(int(produced));
    return out;
}

} // namespace

struct GzipMembersWriter::Private
{
    QIODevice *target = nullptr;
    int level = 9;
    int threads = 1;
    qint64 blockSize = DefaultBlockSize;
    QByteArray pending;
    std::deque<QFuture<QByteArray>> inFlight;
    QThreadPool pool;
    bool failed = false;
    bool wroteMember = false;

    bool writeMember(const QByteArray &member)
    {
        if (member.isEmpty()) {
            failed = true;
            return false;
        }
        qint64 done = 0;
        while (done < member.size()) {
            const qint64 n = target->write(member.constData() + done, member.size() - done);
            if (n <= 0) {
                failed = true;
                return false;
            }
            done += n;
        }
        wroteMember = true;
        return true;
    }

    bool drain(size_t keep)
    {
        while (inFlight.size() > keep) {
            const QByteArray member = inFlight.front().result();
            inFlight.pop_front();
            if (!failed && !writeMember(member))
                return false;
        }
        return !failed;
    }

    bool submit(const QByteArray &block)
    {
        if (threads <= 1)
            return writeMember(compressMember(block, level));
        const int l = level;
        inFlight.push_back(QtConcurrent::run(&pool, [block, l] { return compressMember(block, l); }));
        // A bounded number of blocks in flight bounds the memory of a save.
        return drain(size_t(threads) * 2);
    }
};

GzipMembersWriter::GzipMembersWriter(QIODevice *target, int level, int threads, qint64 blockSize)
    : d(new Private)
{
    d->target = target;
    d->level = std::max(0, std::min(9, level));
    d->threads = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    d->blockSize = std::max<qint64>(64 * 1024, blockSize);
    d->pool.setMaxThreadCount(d->threads);
}

GzipMembersWriter::~GzipMembersWriter()
{
    // Results still in flight are waited for; nothing more reaches the target.
    d->failed = true;
    for (auto &future : d->inFlight)
        future.waitForFinished();
    d->inFlight.clear();
    if (isOpen())
        QIODevice::close();
}

bool GzipMembersWriter::open(OpenMode mode)
{
    if ((mode & ReadWrite) != WriteOnly || !d->target || !d->target->isWritable()) {
        setErrorString(QStringLiteral("A gzip writer opens for writing into a writable device only"));
        return false;
    }
    d->pending.clear();
    d->pending.reserve(int(d->blockSize));
    d->failed = false;
    d->wroteMember = false;
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 GzipMembersWriter::writeData(const char *data, qint64 size)
{
    if (d->failed)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const qint64 room = d->blockSize - d->pending.size();
        const qint64 n = std::min(room, size - done);
        d->pending.append(data + done, int(n));
        done += n;
        if (d->pending.size() >= d->blockSize) {
            const QByteArray block = d->pending;
            d->pending.clear();
            if (!d->submit(block)) {
                setErrorString(QStringLiteral("Couldn't write the compressed data: %1").arg(d->target->errorString()));
                return -1;
            }
        }
    }
    return size;
}

bool GzipMembersWriter::finish()
{
    if (!isOpen())
        return !d->failed;
    bool ok = !d->failed;
    // An empty stream is still one (empty) member, so that it is a valid gzip file.
    if (ok && (!d->pending.isEmpty() || (!d->wroteMember && d->inFlight.empty())))
        ok = d->submit(d->pending);
    d->pending.clear();
    ok = d->drain(0) && ok;
    if (!ok)
        setErrorString(QStringLiteral("Couldn't write the compressed data: %1").arg(d->target->errorString()));
    QIODevice::close();
    return ok;
}

void GzipMembersWriter::close()
{
    finish();
}

// Reading -------------------------------------------------------------------------------------

namespace {
constexpr int InputChunk = 256 * 1024;
}

struct GzipMembersReader::Private
{
    QIODevice *source = nullptr;
    bool openedSource = false;
    z_stream stream{};
    bool streamReady = false;
    QByteArray input;
    bool sourceEnd = false;
    bool memberOpen = false; // inside a member (inflate started and not at its end)
    bool sawMember = false;
    bool end = false;
    bool failed = false;

    void endStream()
    {
        if (streamReady)
            inflateEnd(&stream);
        streamReady = false;
    }

    // Refills the input when it is used up; false at the source's end or on a read error.
    bool refill(bool *error)
    {
        if (stream.avail_in > 0)
            return true;
        if (sourceEnd)
            return false;
        const qint64 n = source->read(input.data(), input.size());
        if (n < 0) {
            *error = true;
            return false;
        }
        if (n == 0) {
            sourceEnd = true;
            return false;
        }
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = uInt(n);
        return true;
    }
};

GzipMembersReader::GzipMembersReader(QIODevice *source) : d(new Private)
{
    d->source = source;
    d->input.resize(InputChunk);
}

GzipMembersReader::~GzipMembersReader()
{
    close();
}

bool GzipMembersReader::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly || !d->source) {
        setErrorString(QStringLiteral("A gzip reader opens for reading only"));
        return false;
    }
    if (!d->source->isOpen()) {
        if (!d->source->open(ReadOnly)) {
            setErrorString(d->source->errorString());
            return false;
        }
        d->openedSource = true;
    }
    QIODevice::open(ReadOnly | Unbuffered);
    return restart();
}

bool GzipMembersReader::restart()
{
    d->endStream();
    d->stream = z_stream{};
    d->sourceEnd = false;
    d->memberOpen = false;
    d->sawMember = false;
    d->end = false;
    d->failed = false;
    if (inflateInit2(&d->stream, 15 + 16) != Z_OK) {
        fail(QStringLiteral("Couldn't start decompressing"));
        return false;
    }
    d->streamReady = true;
    return true;
}

bool GzipMembersReader::reset()
{
    if (!isOpen())
        return false;
    const bool rewound = d->source->isSequential() ? d->source->reset() : d->source->seek(0);
    if (!rewound) {
        fail(QStringLiteral("Couldn't go back to the start of the compressed data"));
        return false;
    }
    return restart();
}

void GzipMembersReader::close()
{
    d->endStream();
    if (d->openedSource && d->source)
        d->source->close();
    d->openedSource = false;
    if (isOpen())
        QIODevice::close();
}

bool GzipMembersReader::atEnd() const
{
    return !isOpen() || d->failed || d->end;
}

qint64 GzipMembersReader::fail(const QString &message)
{
    d->failed = true;
    setErrorString(message);
    return -1;
}

qint64 GzipMembersReader::readData(char *data, qint64 maxSize)
{
    if (d->failed || !d->streamReady)
        return -1;
    if (d->end || maxSize <= 0)
        return 0;
    const qint64 wanted = std::min<qint64>(maxSize, 1 << 30);
    d->stream.next_out = reinterpret_cast<Bytef *>(data);
    d->stream.avail_out = uInt(wanted);
    while (d->stream.avail_out > 0) {
        bool readError = false;
        if (!d->refill(&readError)) {
            if (readError)
                return fail(QStringLiteral("Couldn't read the compressed data: %1").arg(d->source->errorString()));
            if (d->memberOpen)
                return fail(QStringLiteral("The compressed data is truncated"));
            if (!d->sawMember)
                return fail(QStringLiteral("Not a gzip file (no data)"));
            d->end = true;
            break;
        }
        if (!d->memberOpen) {
            // Between members only another member may follow.
            if (d->stream.next_in[0] != 0x1f)
                return fail(d->sawMember ? QStringLiteral("Unexpected data after the compressed data")
                                         : QStringLiteral("Not a gzip file"));
            d->memberOpen = true;
        }
        const int result = inflate(&d->stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // zlib has checked the member's CRC-32 and length.
            d->memberOpen = false;
            d->sawMember = true;
            if (inflateReset(&d->stream) != Z_OK)
                return fail(QStringLiteral("Couldn't continue decompressing"));
            continue;
        }
        if (result == Z_BUF_ERROR && d->stream.avail_in == 0)
            continue; // needs more input
        if (result != Z_OK)
            return fail(QStringLiteral("Corrupt compressed data (%1)")
                            .arg(QString::fromLatin1(d->stream.msg ? d->stream.msg : "invalid data")));
    }
    return wanted - qint64(d->stream.avail_out);
}

} // namespace project
} // namespace qel
