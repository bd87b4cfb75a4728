#pragma once

#include "corrow/CorrowExport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>

class QIODevice;

namespace qel {
namespace io {
namespace network {

/// A TCP socket that exchanges framed messages with a peer:
///
///   u32 LE command length N | N bytes UTF-8 command | u32 LE payload length M | M bytes
///
/// Every operation blocks and is meant for worker or command threads; the socket must be
/// used from the thread it belongs to. Operations return false on failure, log the reason
/// (warning) and, for connection and streaming failures, leave it in errorString(). After
/// a failure the stream position is undefined: close the connection.
///
/// The peer is outside input. A received command may be at most MaxCommandLength bytes,
/// a payload read into memory at most maxPayloadSize() bytes; both are refused before
/// anything is allocated, and memory grows only with the bytes that really arrived. A
/// receive never reads past what the message announced. A peer that stops in the middle
/// of a message is given up after stallTimeout(); how long to wait for the start of the
/// next message is messageTimeout() (unlimited by default, for peers that answer after a
/// long job). The socket buffers at most ReadBufferSize bytes ahead of the reader, also
/// in a thread whose event loop runs. Every receive and every streamed send looks at the caller's abort flag,
/// which another thread may set; an aborted operation leaves errorString() untouched.
///
/// A message being received also has a deadline, so that a peer that drips its bytes
/// (each within the stall time-out) cannot hold the receiver for ever: from its first
/// byte it may take the stall time-out plus its length at minimumRate() bytes a second.
class CORROW_EXPORT Socket : public QTcpSocket
{
    Q_OBJECT
public:
    using AbortFlag = std::atomic<bool>;

    /// Bytes per read and write of a streamed payload.
    static constexpr qint64 ChunkSize = 1048576;
    /// Each wait for data to read or for written bytes (retried while connected).
    static constexpr int WaitMs = 10000;
    /// Longest wait for a connection to be established.
    static constexpr int ConnectWaitMs = 30000;
    /// Longest command a receiver accepts, in UTF-8 bytes.
    static constexpr quint32 MaxCommandLength = 65536;
    /// Default cap of a payload received into memory.
    static constexpr quint32 DefaultMaxPayloadSize = 256u * 1048576u;
    /// Most bytes the socket takes from the system ahead of the reader.
    static constexpr qint64 ReadBufferSize = 8 * ChunkSize;
    /// Default longest silence inside a message, in either direction.
    static constexpr int DefaultStallTimeoutMs = 60000;
    /// Default slowest rate at which a received message may arrive, in bytes a second.
    static constexpr qint64 DefaultMinimumRate = 65536;

    explicit Socket(QObject *parent = nullptr);

    /// Connects in read-write mode and waits up to ConnectWaitMs for the connection.
    bool connectToHostAndWait(const QHostAddress &address, quint16 port);
    /// Looks the name up (blocking) and connects to its first address; a failed look-up
    /// leaves its error text in errorString().
    bool connectToHostAndWait(const QString &hostName, quint16 port);

    /// Cap of a payload received into memory (bytes or text); larger announcements fail.
    void setMaxPayloadSize(quint32 bytes) { m_MaxPayloadSize = bytes; }
    quint32 maxPayloadSize() const { return m_MaxPayloadSize; }
    /// Longest wait for the first byte of a message, in ms; negative waits without limit.
    void setMessageTimeout(int msecs) { m_MessageTimeoutMs = msecs; }
    int messageTimeout() const { return m_MessageTimeoutMs; }
    /// Longest silence once a message has begun, and longest stall of a write, in ms;
    /// negative waits without limit.
    void setStallTimeout(int msecs) { m_StallTimeoutMs = msecs; }
    int stallTimeout() const { return m_StallTimeoutMs; }
    /// Slowest average rate of a received message, in bytes a second (at least 1); its
    /// deadline is the stall time-out plus its length at this rate. A negative stall
    /// time-out turns the deadline off.
    void setMinimumRate(qint64 bytesPerSecond) { m_MinimumRate = std::max<qint64>(1, bytesPerSecond); }
    qint64 minimumRate() const { return m_MinimumRate; }

    /// A message with the text in UTF-8 as payload.
    virtual bool sendCommand(const QString &command, const QString &text);
    /// A message without payload (payload length 0).
    virtual bool sendCommand(const QString &command);
    /// The header announcing size bytes, then exactly size bytes streamed from the device
    /// at its current position. Fails, without sending more than announced, when the
    /// device holds fewer or more bytes.
    virtual bool send(const QString &command, QIODevice *device, quint32 size, const AbortFlag &abort);
    /// Header and payload as one block.
    virtual bool send(const QString &command, const QByteArray &payload);

    /// The next message's header.
    virtual bool receiveCommand(QString &command, quint32 &payloadLength, const AbortFlag &abort);
    /// The payload announced by receiveCommand, as bytes or as UTF-8 text.
    virtual bool receiveData(QByteArray &payload, quint32 length, const AbortFlag &abort);
    virtual bool receiveData(QString &text, quint32 length, const AbortFlag &abort);
    /// A message that must carry the expected command (exact comparison); its payload.
    virtual bool receiveValidCommand(const QString &expected, QByteArray &payload, const AbortFlag &abort);
    virtual bool receiveValidCommand(const QString &expected, QString &text, const AbortFlag &abort);
    /// A message that must carry the expected command and no payload.
    virtual bool receiveValidCommand(const QString &expected, const AbortFlag &abort);
    /// A message with the expected command whose payload is streamed into the open,
    /// writable device. With expectedLength 0 or more, a message announcing any other
    /// payload length is refused before a byte of it is read or written.
    virtual bool receive(const QString &expected, QIODevice *device, const AbortFlag &abort,
                         qint64 expectedLength = -1);

signals:
    /// Percent of a streamed payload, emitted from the transferring thread.
    void progress(int percent);

protected:
    /// Streams exactly size bytes of the device to the socket in chunks.
    virtual bool send(QIODevice *device, qint64 size, const AbortFlag &abort);
    /// Writes the bytes and waits until the socket took them all.
    virtual bool send(const QByteArray &bytes);
    /// Streams size bytes from the socket into the device in chunks.
    virtual bool receive(QIODevice *device, qint64 size, const AbortFlag &abort);
    /// Reads size bytes into the array.
    virtual bool receive(QByteArray &bytes, qint64 size, const AbortFlag &abort);
    virtual QByteArray generateHeader(const QString &command, quint32 payloadLength);
    virtual bool receiveValidHeader(const QString &expected, quint32 &payloadLength, const AbortFlag &abort);
    virtual bool receiveHeader(QString &command, quint32 &payloadLength, const AbortFlag &abort);

private:
    /// Reads between 1 and maxSize bytes, waiting for them; silenceLimitMs bounds the wait
    /// (negative: none). -1 on failure or abort.
    qint64 readSome(char *data, qint64 maxSize, const AbortFlag &abort, int silenceLimitMs);
    /// Reads exactly size bytes; the first wait is bounded by firstLimitMs, later ones by
    /// the stall time-out.
    bool readExactly(char *data, qint64 size, const AbortFlag &abort, int firstLimitMs);
    /// Hands the bytes to the socket and waits until they are written.
    bool writeAll(const char *data, qint64 size);
    bool waitForWritten();
    void fail(const QString &reason);
    /// The deadline of a received message: started at its first byte, extended by the
    /// time its bytes may take at the minimum rate; ended before the next message's wait.
    void beginMessage();
    void allowMessageBytes(qint64 bytes);
    bool messageOverdue() const;

    quint32 m_MaxPayloadSize = DefaultMaxPayloadSize;
    int m_MessageTimeoutMs = -1;
    int m_StallTimeoutMs = DefaultStallTimeoutMs;
    qint64 m_MinimumRate = DefaultMinimumRate;
    QElapsedTimer m_MessageClock;
    /// Time the message being received may take, in ms; negative: no message or no limit.
    qint64 m_MessageAllowanceMs = -1;
};

} // namespace network
} // namespace io
} // namespace qel
