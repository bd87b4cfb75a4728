#pragma once

#include "corrow/socket/Server.h"
#include "corrow/socket/Socket.h"

#include <QByteArray>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <thread>

namespace testsupport {

/// A raw TCP peer in a thread of its own: connects to the port, writes its bytes, then
/// either closes the connection or stays connected (silent, but collecting what arrives)
/// until released or until the other side closes. A dripping peer writes the bytes from
/// dripFrom on one at a time, dripIntervalMs apart, while the other side listens.
///
/// The thread is a std::thread: its join is one the sanitizer sees (QThread::wait waits
/// inside Qt, which is not instrumented), so the peer's members go only after its last read.
class RawPeer
{
public:
    enum End { CloseAfterWrite, StayConnected, StayConnectedWithoutReading };

    RawPeer(quint16 port, const QByteArray &bytes, End end, int dripFrom = -1, int dripIntervalMs = 0)
    {
        m_Thread = std::thread([this, port, bytes, end, dripFrom, dripIntervalMs] {
            if (end == StayConnectedWithoutReading) {
                holdWithoutReading(port);
                return;
            }
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000))
                return;
            const int atOnce = dripFrom < 0 ? bytes.size() : std::min(dripFrom, int(bytes.size()));
            socket.write(bytes.left(atOnce));
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
            }
            for (int i = atOnce; i < bytes.size() && !m_Release.load(); ++i) {
                if (socket.state() != QAbstractSocket::ConnectedState)
                    break;
                socket.waitForReadyRead(dripIntervalMs); // sees the other side close
                socket.write(bytes.constData() + i, 1);
                socket.waitForBytesWritten(1000);
            }
            if (end == CloseAfterWrite) {
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(5000);
                return;
            }
            while (!m_Release.load() && socket.state() == QAbstractSocket::ConnectedState) {
                socket.waitForReadyRead(20);
                m_Received.append(socket.readAll());
            }
            m_Received.append(socket.readAll());
        });
    }
    ~RawPeer() { finish(); }

    /// Ends a peer that stays connected and waits for its thread.
    void finish()
    {
        m_Release = true;
        join();
    }
    /// Waits until the peer has seen the other side close.
    void join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    /// What the peer read; valid after finish() or join().
    QByteArray received() const { return m_Received; }

private:
    /// Connects with a tiny receive window and never reads, so the sender stalls soon.
    void holdWithoutReading(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            while (!m_Release.load())
                QThread::msleep(20);
        }
        ::close(fd);
    }

    std::atomic<bool> m_Release{false};
    QByteArray m_Received;
    std::thread m_Thread; ///< joined by finish() before the members go
};

/// Our server on the loopback address and the framed socket of one accepted peer.
struct FramedConnection
{
    explicit FramedConnection(const QByteArray &peerBytes = QByteArray(),
                              RawPeer::End end = RawPeer::StayConnected, int dripFrom = -1, int dripIntervalMs = 0)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return;
        peer.reset(new RawPeer(server.serverPort(), peerBytes, end, dripFrom, dripIntervalMs));
        if (server.waitForNewConnection(5000))
            framed.reset(server.nextPendingSocket());
    }

    qel::io::network::Server server;
    std::unique_ptr<RawPeer> peer;
    std::unique_ptr<qel::io::network::Socket> framed;
};

/// A length field on the wire: 32 bits, little-endian.
inline QByteArray le32(quint32 v)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((v >> (8 * i)) & 0xff));
    return bytes;
}

/// One message on the wire.
inline QByteArray frame(const QByteArray &command, const QByteArray &payload)
{
    return le32(quint32(command.size())) + command + le32(quint32(payload.size())) + payload;
}

/// The peak resident memory of this process (VmHWM), in bytes; 0 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace testsupport
