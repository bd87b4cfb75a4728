#include "harrowby/io/GzipMembers.h"

#include "kernel/util/io/WholeWrite.h"

#include <QByteArray>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <utility>

namespace qel {
namespace project {

namespace {

// Every member written here carries its own length in an extra field of its header
// (RFC 1952 FEXTRA, subfield "QM" of four bytes), so that a reader can find the members
// without decompressing and inflate them in parallel. Other gzip readers skip the field.
constexpr int MemberHeaderSize = 20;
constexpr int MemberTrailerSize = 8;
constexpr char SubfieldId1 = 'Q';
constexpr char SubfieldId2 = 'M';
// Largest block a sized member may hold, and so the most a reader allocates for one.
constexpr qint64 MaxMemberData = qint64(4) << 20;

void putLittleEndian32(char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

quint32 littleEndian32(const char *at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(at[i]);
    return value;
}

// One complete gzip member (header with its length, raw deflate data, CRC-32 and length)
// of a block; empty on failure.
QByteArray compressMemberOrThrow(const QByteArray &block, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    out.resize(int(MemberHeaderSize + deflateBound(&stream, uLong(block.size())) + MemberTrailerSize));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
    stream.avail_in = uInt(block.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + MemberHeaderSize);
    stream.avail_out = uInt(out.size() - MemberHeaderSize - MemberTrailerSize);
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    const int size = int(MemberHeaderSize + produced + MemberTrailerSize);
    out.resize(size);
    char *h = out.data();
    const char header[12] = {char(0x1f), char(0x8b), 8, 4 /* FEXTRA */, 0, 0, 0, 0, 0, char(255) /* OS unknown */, 8, 0};
    memcpy(h, header, sizeof header);
    h[12] = SubfieldId1;
    h[13] = SubfieldId2;
    h[14] = 4;
    h[15] = 0;
    putLittleEndian32(h + 16, quint32(size));
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size()));
    putLittleEndian32(h + size - 8, quint32(crc));
    putLittleEndian32(h + size - 4, quint32(block.size()));
    return out;
}

// Runs on the pool's threads, where an exception would only come back as a
// QUnhandledException: out of memory is a failed member like any other.
QByteArray compressMember(const QByteArray &block, int level)
{
    try {
        return compressMemberOrThrow(block, level);
    } catch (...) {
        return QByteArray();
    }
}

// The length a member written by compressMember announces in its header, 0 when the
// header is not of that form.
quint32 announcedMemberSize(const char *header)
{
    const char expected[16] = {char(0x1f), char(0x8b), 8, 4, 0, 0, 0, 0, 0, char(255), 8, 0, SubfieldId1, SubfieldId2, 4, 0};
    if (memcmp(header, expected, 4) != 0 || memcmp(header + 10, expected + 10, 6) != 0)
        return 0;
    return littleEndian32(header + 16);
}

struct DecodedMember
{
    QByteArray data;
    QString error;
};

// Inflates one sized member completely and checks its CRC-32 and length.
DecodedMember inflateMemberOrThrow(const QByteArray &member)
{
    DecodedMember decoded;
    const char *bytes = member.constData();
    const quint32 expectedCrc = littleEndian32(bytes + member.size() - 8);
    const quint32 length = littleEndian32(bytes + member.size() - 4);
    if (qint64(length) > MaxMemberData) {
        decoded.error = QStringLiteral("Corrupt compressed data (a member announces %1 bytes)").arg(length);
        return decoded;
    }
    decoded.data.resize(int(length));
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        decoded.error = QStringLiteral("Couldn't start decompressing");
        return decoded;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes + MemberHeaderSize));
    stream.avail_in = uInt(member.size() - MemberHeaderSize - MemberTrailerSize);
    // One byte of room more than announced: a member that holds more is caught.
    QByteArray spare(1, 0);
    stream.next_out = reinterpret_cast<Bytef *>(decoded.data.data());
    stream.avail_out = uInt(length);
    int result = inflate(&stream, Z_FINISH);
    if (result == Z_BUF_ERROR && stream.avail_out == 0) {
        stream.next_out = reinterpret_cast<Bytef *>(spare.data());
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
    }
    const bool complete = result == Z_STREAM_END && stream.total_out == length && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) {
        decoded.error = QStringLiteral("Corrupt compressed data (a member does not match its length)");
        decoded.data.clear();
        return decoded;
    }
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(decoded.data.constData()), uInt(length));
    if (quint32(crc) != expectedCrc) {
        decoded.error = QStringLiteral("Corrupt compressed data (checksum mismatch)");
        decoded.data.clear();
    }
    return decoded;
}

DecodedMember inflateMember(const QByteArray &member)
{
    try {
        return inflateMemberOrThrow(member);
    } catch (...) {
        DecodedMember failed;
        failed.error = QStringLiteral("Not enough memory to decompress");
        return failed;
    }
}

/// Runs work on the pool; its result (or its exception) comes back through the future.
/// Not QtConcurrent: a QFuture's result store is counted and freed inside QtCore, by
/// whichever copy goes last, on the pool's thread or the caller's, in code ThreadSanitizer
/// does not see. A std::future's state and count live in code it sees. The runnable is
/// handed to the pool's start directly, where the start-before-run order is told to it.
template <class Result, class Work>
std::future<Result> runOnPool(QThreadPool &pool, Work work)
{
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    pool.start(QRunnable::create([task] { (*task)(); }));
    return result;
}

} // namespace

struct GzipMembersWriter::Private
{
    QIODevice *target = nullptr;
    int level = 9;
    int threads = 1;
    qint64 blockSize = DefaultBlockSize;
    QByteArray pending;
    std::deque<std::future<QByteArray>> inFlight;
    QThreadPool pool;
    bool failed = false;
    bool wroteMember = false;
    QString problem; // why the stream failed when the target is not to blame

    QString reason() const { return problem.isEmpty() ? qel::io::writeFailure(*target) : problem; }

    void outOfMemory()
    {
        failed = true;
        problem = QStringLiteral("not enough memory to compress the data");
    }

    bool writeMember(const QByteArray &member)
    {
        if (member.isEmpty()) {
            outOfMemory(); // the only way compressing a block fails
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
            QByteArray member;
            try {
                member = inFlight.front().get();
            } catch (...) {
                outOfMemory();
            }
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
        inFlight.push_back(runOnPool<QByteArray>(pool, [block, l] { return compressMember(block, l); }));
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
    d->blockSize = std::min(MaxMemberData, std::max<qint64>(64 * 1024, blockSize));
    d->pool.setMaxThreadCount(d->threads);
}

GzipMembersWriter::~GzipMembersWriter()
{
    // Results still in flight are waited for; nothing more reaches the target.
    d->failed = true;
    for (auto &future : d->inFlight)
        future.wait();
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
    try {
        while (done < size) {
            const qint64 room = d->blockSize - d->pending.size();
            const qint64 n = std::min(room, size - done);
            d->pending.append(data + done, int(n));
            done += n;
            if (d->pending.size() >= d->blockSize) {
                QByteArray block;
                block.swap(d->pending);
                d->pending.reserve(int(d->blockSize));
                if (!d->submit(block))
                    break;
            }
        }
    } catch (...) {
        d->outOfMemory();
    }
    if (d->failed) {
        setErrorString(QStringLiteral("Couldn't write the compressed data: %1").arg(d->reason()));
        return -1;
    }
    return size;
}

bool GzipMembersWriter::finish()
{
    if (!isOpen())
        return !d->failed;
    bool ok = !d->failed;
    try {
        // An empty stream is still one (empty) member, so that it is a valid gzip file.
        if (ok && (!d->pending.isEmpty() || (!d->wroteMember && d->inFlight.empty())))
            ok = d->submit(d->pending);
    } catch (...) {
        d->outOfMemory();
        ok = false;
    }
    d->pending.clear();
    ok = d->drain(0) && ok;
    if (!ok)
        setErrorString(QStringLiteral("Couldn't write the compressed data: %1").arg(d->reason()));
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

    // Members that announce their length are read ahead and inflated in parallel.
    bool parallel = false;
    std::deque<std::future<DecodedMember>> pending;
    QByteArray current;
    int currentPosition = 0;
    QThreadPool pool;

    qint64 readExactly(char *data, qint64 size)
    {
        qint64 done = 0;
        while (done < size) {
            const qint64 n = source->read(data + done, size - done);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    void dropPending()
    {
        for (auto &future : pending)
            future.wait();
        pending.clear();
        current = QByteArray();
        currentPosition = 0;
    }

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
    d->pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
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
    d->dropPending();
    d->endStream();
    d->stream = z_stream{};
    d->sourceEnd = false;
    d->memberOpen = false;
    d->sawMember = false;
    d->end = false;
    d->failed = false;
    const QByteArray head = d->source->peek(MemberHeaderSize);
    d->parallel = head.size() == MemberHeaderSize && announcedMemberSize(head.constData()) != 0;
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
    d->dropPending();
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

void GzipMembersReader::fillPipeline()
{
    const size_t ahead = size_t(d->pool.maxThreadCount()) * 2;
    // A damage found while reading ahead is reported in its place in the stream, after
    // the members before it.
    const auto failHere = [this](const QString &message) {
        d->sourceEnd = true;
        d->pending.push_back(runOnPool<DecodedMember>(d->pool, [message] {
            DecodedMember failed;
            failed.error = message;
            return failed;
        }));
    };
    while (d->pending.size() < ahead && !d->sourceEnd) {
        char header[MemberHeaderSize];
        const qint64 n = d->readExactly(header, MemberHeaderSize);
        if (n < 0) {
            failHere(QStringLiteral("Couldn't read the compressed data: %1").arg(d->source->errorString()));
            return;
        }
        if (n == 0) {
            d->sourceEnd = true;
            break;
        }
        if (quint8(header[0]) != 0x1f || (n > 1 && quint8(header[1]) != 0x8b)) {
            failHere(QStringLiteral("Unexpected data after the compressed data"));
            return;
        }
        if (n < MemberHeaderSize) {
            failHere(QStringLiteral("The compressed data is truncated"));
            return;
        }
        // Every member of such a stream announces its length, within what a writer makes.
        const quint32 size = announcedMemberSize(header);
        if (size < quint32(MemberHeaderSize + MemberTrailerSize) || qint64(size) > MaxMemberData + MaxMemberData / 8) {
            failHere(QStringLiteral("Corrupt compressed data (a member without a valid length)"));
            return;
        }
        QByteArray member(int(size), Qt::Uninitialized);
        memcpy(member.data(), header, MemberHeaderSize);
        const qint64 rest = d->readExactly(member.data() + MemberHeaderSize, size - MemberHeaderSize);
        if (rest != qint64(size) - MemberHeaderSize) {
            failHere(rest < 0 ? QStringLiteral("Couldn't read the compressed data: %1").arg(d->source->errorString())
                                     : QStringLiteral("The compressed data is truncated"));
            return;
        }
        d->sawMember = true;
        d->pending.push_back(runOnPool<DecodedMember>(d->pool, [member] { return inflateMember(member); }));
    }
}

qint64 GzipMembersReader::readParallel(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        if (d->currentPosition < d->current.size()) {
            const qint64 n = std::min<qint64>(maxSize - done, d->current.size() - d->currentPosition);
            memcpy(data + done, d->current.constData() + d->currentPosition, size_t(n));
            d->currentPosition += int(n);
            done += n;
            continue;
        }
        fillPipeline();
        if (d->pending.empty()) {
            if (!d->sawMember)
                return fail(QStringLiteral("Not a gzip file (no data)"));
            d->end = true;
            break;
        }
        // The result is moved out of the future's state, and the block moved on: it has
        // one owner, whose count never changes in QtCore's copying assignment, which
        // ThreadSanitizer does not see.
        DecodedMember member = d->pending.front().get();
        d->pending.pop_front();
        if (!member.error.isEmpty())
            return fail(member.error);
        d->current = std::move(member.data);
        d->currentPosition = 0;
    }
    return done;
}

qint64 GzipMembersReader::readData(char *data, qint64 maxSize)
{
    // Reading ahead allocates whole members; without the memory the stream fails.
    try {
        return readOrThrow(data, maxSize);
    } catch (...) {
        d->dropPending();
        return fail(QStringLiteral("Not enough memory to decompress"));
    }
}

qint64 GzipMembersReader::readOrThrow(char *data, qint64 maxSize)
{
    if (d->failed || !d->streamReady)
        return -1;
    if (d->end || maxSize <= 0)
        return 0;
    if (d->parallel)
        return readParallel(data, maxSize);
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
