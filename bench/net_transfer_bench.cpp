// Throughput of the framed socket over loopback beside a plain socket copy of the same
// bytes: 100 MB sent as one "File" message (memory to memory, and file to file as a
// project transfer does), and the same bytes copied the same ways with send()/recv() in
// 1 MiB blocks. Each way runs several times; the best run counts.

#include "corrow/socket/Server.h"
#include "corrow/socket/Socket.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using qel::io::network::Server;
using qel::io::network::Socket;

namespace {

// Has to fit an int as well as a quint32, since it is cast to int for the byte arrays and to
// quint32 for the framed message's size.
constexpr qint64 PayloadBytes = 100 * 1000 * 1000;
constexpr int Runs = 7;

/// Writes into a byte array sized up front. (QBuffer grows its array at every write,
/// which costs more than the transfer itself.)
class MemorySink : public QIODevice
{
public:
    explicit MemorySink(QByteArray &target) : m_Target(target) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Clamps the write to the room left after pos(), so data past the end of the target is cut off
    // and the returned count says how much was taken. QIODevice moves pos() on by that count after
    // the call, which is why nothing is advanced here.
    qint64 writeData(const char *data, qint64 size) override
    {
        size = std::min<qint64>(size, m_Target.size() - pos());
        std::memcpy(m_Target.data() + pos(), data, size_t(size));
        return size;
    }

private:
    // Borrowed, not owned: the array must outlive the sink and already have its full size, because
    // writing never grows it.
    QByteArray &m_Target;
};

QByteArray makePayload()
{
    // Skipping the initial fill is fine because the loop below assigns every byte before the array
    // is read.
    QByteArray bytes(int(PayloadBytes), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 11));
    return bytes;
}

/// The plain way: a blocking TCP copy with send() and recv(), 1 MiB at a time. The
/// sender takes each block from readBlock, the receiver hands it to writeBlock.
double plainCopySeconds(const std::function<qint64(char *, qint64)> &readBlock,
                        const std::function<void(const char *, qint64)> &writeBlock)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0 from the zeroed struct, so bind() picks a free one. getsockname() then
    // writes the chosen port back into address, which the connect() further down relies on.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);

    QElapsedTimer timer;
    // The listener is already listening when this thread starts, so the sender can connect before
    // accept() is reached. The lambda borrows locals of this function, so the thread must be
    // finished before they go out of scope.
    std::unique_ptr<QThread> receiver(QThread::create([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        std::vector<char> block(Socket::ChunkSize);
        qint64 done = 0;
        while (done < PayloadBytes) {
            // recv() may return fewer bytes than asked for, so progress counts what arrived. The
            // request is capped at what is still due: with 1 MiB blocks, 100,000,000 bytes make 95
            // full blocks and a rest of 385,280.
            const ssize_t n = ::recv(connection, block.data(),
                                     size_t(std::min<qint64>(Socket::ChunkSize, PayloadBytes - done)), 0);
            if (n <= 0)
                break;
            writeBlock(block.data(), n);
            done += n;
        }
        ::close(connection);
    }));
    receiver->start();
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(sender, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    // Started after connect(), so setting up the connection is not part of the time.
    timer.start();
    std::vector<char> block(Socket::ChunkSize);
    qint64 sent = 0;
    while (sent < PayloadBytes) {
        const qint64 n = readBlock(block.data(), std::min<qint64>(Socket::ChunkSize, PayloadBytes - sent));
        if (n <= 0)
            break;
        // send() may take only part of the block; off marks where the next call carries on.
        for (qint64 off = 0; off < n;) {
            const ssize_t w = ::send(sender, block.data() + off, size_t(n - off), 0);
            if (w <= 0)
                break;
            off += w;
        }
        sent += n;
    }
    // Waiting before reading the clock makes the time include the receiver's last writeBlock call,
    // not just the handing of bytes to the kernel.
    receiver->wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(sender);
    ::close(listener);
    return seconds;
}

/// One "File" message from the source device into the target device through our socket
/// and server; the receiver runs in a thread of its own, as a receiving command does.
double framedSeconds(QIODevice &source, const std::function<QIODevice *()> &openTarget, bool &ok)
{
    quint16 port = 0;
    bool received = false;
    // Also publishes port: the receiver writes port before setting this flag, and the caller reads
    // port only after seeing it set, so the plain integer needs no lock.
    std::atomic<bool> listening{false};
    std::unique_ptr<QThread> receiver(QThread::create([&] {
        Server server;
        server.listen(QHostAddress::LocalHost);
        port = server.serverPort();
        listening = true;
        // Gives up after 30 seconds without a connection, leaving received false, so that wait()
        // on this thread can return.
        if (!server.waitForNewConnection(30000))
            return;
        std::unique_ptr<Socket> socket(server.nextPendingSocket());
        // Takes ownership of the device openTarget returns. It is destroyed before the thread
        // ends, so closing a target file falls within the measured time.
        std::unique_ptr<QIODevice> target(openTarget());
        const Socket::AbortFlag abort{false};
        received = socket->receive(QStringLiteral("File"), target.get(), abort);
    }));
    receiver->start();
    while (!listening)
        QThread::msleep(1);

    Socket socket;
    if (!socket.connectToHostAndWait(QHostAddress(QHostAddress::LocalHost), port)) {
        ok = false;
        receiver->wait();
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    // The runs share one source device, which the previous run, or the filling of the temporary
    // file, left at its end.
    source.seek(0);
    const Socket::AbortFlag abort{false};
    const bool sent = socket.send(QStringLiteral("File"), &source, quint32(PayloadBytes), abort);
    receiver->wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // received is written by the other thread and may be read here only because wait() has
    // returned.
    ok = sent && received;
    return seconds;
}

double best(const std::function<double()> &run)
{
    // Larger than any real run time, so the first run replaces it.
    double fastest = 1e30;
    for (int i = 0; i < Runs; ++i)
        fastest = std::min(fastest, run());
    return fastest;
}

// A reference of 0 leaves out the ratio. Both times are for the same number of bytes, so reference
// / seconds compares throughput: 0.05 s plain against 0.0625 s framed prints 1600 MB/s and 0.80.
void report(const char *what, double seconds, double reference)
{
    const double mbPerSecond = PayloadBytes / 1e6 / seconds;
    std::printf("%-44s %8.1f ms %9.0f MB/s", what, seconds * 1e3, mbPerSecond);
    if (reference > 0)
        std::printf("   %.2f of the plain copy", reference / seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray payload = makePayload();

    // Filling with zeros touches the memory up front, so the timed runs don't pay for fresh pages.
    QByteArray copied(int(PayloadBytes), '\0');
    const double plain = best([&] {
        // Declared inside the lambda so each run starts again at 0. The sending thread alone uses
        // readPos, the receiving thread alone writePos.
        qint64 readPos = 0;
        qint64 writePos = 0;
        return plainCopySeconds(
            [&](char *data, qint64 size) {
                std::memcpy(data, payload.constData() + readPos, size_t(size));
                readPos += size;
                return size;
            },
            [&](const char *data, qint64 size) {
                std::memcpy(copied.data() + writePos, data, size_t(size));
                writePos += size;
            });
    });
    if (copied != payload) {
        std::fprintf(stderr, "plain copy corrupted the bytes\n");
        return 1;
    }

    QByteArray inMemory(int(PayloadBytes), '\0');
    bool ok = true;
    QBuffer source;
    source.setData(payload);
    source.open(QIODevice::ReadOnly);
    const double memory = best([&] {
        return framedSeconds(source, [&]() -> QIODevice * {
            return new MemorySink(inMemory);
        }, ok);
    });
    if (!ok || inMemory != payload) {
        std::fprintf(stderr, "framed transfer failed or corrupted the bytes\n");
        return 1;
    }

    QTemporaryFile sourceFile;
    sourceFile.open();
    sourceFile.write(payload);
    // The plain copy opens this file again by name, so bytes still in this object's buffer would
    // be missing from what it reads.
    sourceFile.flush();
    // Kept open to the end, since the temporary file is removed with this object. The runs reopen
    // it by name and truncate it in place, so this handle can read back what they wrote.
    QTemporaryFile targetFile;
    targetFile.open();
    const QString targetName = targetFile.fileName();
    const double plainFiles = best([&] {
        QFile source(sourceFile.fileName());
        QFile target(targetName);
        source.open(QIODevice::ReadOnly);
        target.open(QIODevice::WriteOnly | QIODevice::Truncate);
        return plainCopySeconds([&](char *data, qint64 size) { return source.read(data, size); },
                                [&](const char *data, qint64 size) { target.write(data, size); });
    });
    const double files = best([&] {
        return framedSeconds(sourceFile, [&]() -> QIODevice * {
            auto *target = new QFile(targetName);
            target->open(QIODevice::WriteOnly | QIODevice::Truncate);
            return target;
        }, ok);
    });
    targetFile.seek(0);
    if (!ok || targetFile.readAll() != payload) {
        std::fprintf(stderr, "framed file transfer failed or corrupted the bytes\n");
        return 1;
    }

    std::printf("%lld bytes over loopback, best of %d runs\n", PayloadBytes, Runs);
    report("plain socket copy, memory to memory", plain, 0);
    report("framed socket, one message, memory to memory", memory, plain);
    report("plain socket copy, file to file", plainFiles, 0);
    report("framed socket, one message, file to file", files, plainFiles);
    return 0;
}
