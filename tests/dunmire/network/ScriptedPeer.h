#pragma once

// Scripted ends of the grid-job exchange for in-process tests: a peer that accepts one
// client and answers as told, and reading frames out of the bytes a raw peer collected.

#include "corrow/socket/SocketTestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace peertest {

struct Frame
{
    QString command;
    QByteArray payload;
};

/// The frames of a byte stream (a cut-off last frame is left out).
inline QList<Frame> framesOf(const QByteArray &bytes)
{
    QList<Frame> frames;
    int at = 0;
    while (at + 4 <= bytes.size()) {
        const quint32 commandLength = qFromLittleEndian<quint32>(bytes.constData() + at);
        if (at + 8 + qint64(commandLength) > bytes.size())
            break;
        const QString command = QString::fromUtf8(bytes.mid(at + 4, int(commandLength)));
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4 + commandLength);
        const int payloadAt = at + 8 + int(commandLength);
        if (payloadAt + qint64(length) > bytes.size())
            break;
        frames << Frame{command, bytes.mid(payloadAt, int(length))};
        at = payloadAt + int(length);
    }
    return frames;
}

inline QStringList commandsOf(const QList<Frame> &frames)
{
    QStringList commands;
    for (const Frame &frame : frames)
        commands << frame.command;
    return commands;
}

/// A peer on 127.0.0.1 that takes one client in a thread of its own and reads its frames.
/// At each "PointAndRemainingPointCount" it asks answer(point text, number of the point)
/// what to do: bytes to write back, or an action.
class ScriptedPeer
{
public:
    enum Action { Write, Close, StaySilent };
    struct Reply
    {
        Action action = Write;
        QByteArray bytes;
    };
    using Answer = std::function<Reply(const QString &point, int number)>;

    /// closeAtOnce: the connection is closed as soon as it is accepted.
    explicit ScriptedPeer(Answer answer, bool closeAtOnce = false)
    {
        mp_Thread.reset(QThread::create([this, answer, closeAtOnce] { serve(answer, closeAtOnce); }));
        mp_Thread->start();
        while (m_Port.load() == 0)
            QThread::msleep(5);
    }
    ~ScriptedPeer()
    {
        m_Release = true;
        mp_Thread->wait();
    }

    quint16 port() const { return quint16(m_Port.load()); }
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    /// The commands received so far.
    QStringList commands() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Commands;
    }
    QStringList points() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Points;
    }
    /// Waits until the client has closed the connection.
    void join() { mp_Thread->wait(); }

private:
    bool readExactly(QTcpSocket &socket, char *data, qint64 size)
    {
        qint64 have = 0;
        while (have < size) {
            if (m_Release.load() || socket.state() != QAbstractSocket::ConnectedState)
                if (socket.bytesAvailable() == 0)
                    return false;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            const qint64 n = socket.read(data + have, size - have);
            if (n < 0)
                return false;
            have += n;
        }
        return true;
    }

    bool readFrame(QTcpSocket &socket, Frame *frame)
    {
        char word[4];
        if (!readExactly(socket, word, 4))
            return false;
        QByteArray command(int(qFromLittleEndian<quint32>(word)), Qt::Uninitialized);
        if (!readExactly(socket, command.data(), command.size()) || !readExactly(socket, word, 4))
            return false;
        QByteArray payload(int(qFromLittleEndian<quint32>(word)), Qt::Uninitialized);
        if (!readExactly(socket, payload.data(), payload.size()))
            return false;
        *frame = Frame{QString::fromUtf8(command), payload};
        return true;
    }

    void serve(const Answer &answer, bool closeAtOnce)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_Port = server.serverPort();
        while (!m_Release.load() && !server.waitForNewConnection(50)) {
        }
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            return;
        if (closeAtOnce) {
            socket->abort();
            return;
        }
        bool silent = false;
        Frame frame;
        while (readFrame(*socket, &frame)) {
            int number = 0;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Commands << frame.command;
                if (frame.command == QLatin1String("PointAndRemainingPointCount")) {
                    m_Points << QString::fromUtf8(frame.payload);
                    number = m_Points.size();
                }
            }
            if (number == 0 || silent)
                continue;
            const Reply reply = answer(QString::fromUtf8(frame.payload), number);
            if (reply.action == Close) {
                socket->abort();
                return;
            }
            if (reply.action == StaySilent) {
                silent = true;
                continue;
            }
            socket->write(reply.bytes);
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
            }
        }
    }

    std::unique_ptr<QThread> mp_Thread;
    std::atomic<int> m_Port{0};
    std::atomic<bool> m_Release{false};
    mutable std::mutex m_Mutex;
    QStringList m_Commands;
    QStringList m_Points;
};

} // namespace peertest
