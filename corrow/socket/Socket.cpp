/*
 * Sends and receives length-prefixed messages over a blocking TCP socket. Outgoing data ends in
 * writeAll(), which alternates write() with waitForWritten(); incoming data ends in readSome(),
 * which checks the abort flag, the message deadline and the silence limit around short waits.
 * receiveHeader() starts the deadline at a message's first byte, and the payload readers extend it
 * before they read. The header must therefore be received first and its payload taken completely
 * before the next header is read.
 */
#include "corrow/socket/Socket.h"

#include "corrow/socket/LogText.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/WholeWrite.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <exception>

namespace qel {
namespace io {
namespace network {

namespace {

const char *const LOG_CATEGORY = "Network";

/// Waits are cut into slices this long so that a set abort flag is seen soon.
constexpr int WaitSliceMs = 250;

/// The wait before the next look at the flag: a slice, bounded by what is left of the
/// limit (negative limit: none). 0 when the limit has run out.
int nextSlice(int limitMs, const QElapsedTimer &silence)
{
    // With a limit of 600 ms, 100 ms of silence gives a slice of 250, 400 ms gives 200, and 600 ms
    // gives 0, which callers treat as the time-out.
    if (limitMs < 0)
        return WaitSliceMs;
    const qint64 left = limitMs - silence.elapsed();
    return left <= 0 ? 0 : int(std::min<qint64>(left, WaitSliceMs));
}

int percentOf(qint64 part, qint64 whole)
{
    // An empty whole counts as complete and avoids a division by zero. The cast drops the
    // fraction: 1 of 3 bytes gives 33.
    return whole > 0 ? int(float(part) / float(whole) * 100.0f) : 100;
}

} // namespace

Socket::Socket(QObject *parent)
    : QTcpSocket(parent)
{
    // Whatever a peer sends beyond what is read stays in the kernel's buffers, not in ours.
    setReadBufferSize(ReadBufferSize);
}

bool Socket::connectToHostAndWait(const QHostAddress &address, quint16 port)
{
    connectToHost(address, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    return waitForConnected(ConnectWaitMs);
}

bool Socket::connectToHostAndWait(const QString &hostName, quint16 port)
{
    const QHostInfo info = QHostInfo::fromName(hostName);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // The look-up runs outside the socket, so its error has to be copied here. A look-up that
        // succeeds without addresses has no error text of its own and gets one.
        setErrorString(info.error() != QHostInfo::NoError ? info.errorString()
                                                          : tr("Host %1 has no address").arg(hostName));
        return false;
    }
    return connectToHostAndWait(info.addresses().first(), port);
}

void Socket::fail(const QString &reason)
{
    setErrorString(reason);
    QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(reason));
}

void Socket::beginMessage()
{
    m_MessageClock.start();
    // The allowance begins as the stall time-out alone. A negative value means no deadline, and
    // allowMessageBytes() then leaves it negative.
    m_MessageAllowanceMs = m_StallTimeoutMs < 0 ? -1 : m_StallTimeoutMs;
}

void Socket::allowMessageBytes(qint64 bytes)
{
    // Whole seconds and the remainder are converted separately, so bytes is not multiplied by 1000
    // as a whole. At 65536 bytes a second, 100000 bytes add 1000 + 525 = 1525 ms. The setter keeps
    // the rate at 1 or more, so the divisor is not zero.
    if (m_MessageAllowanceMs >= 0)
        m_MessageAllowanceMs += bytes / m_MinimumRate * 1000 + (bytes % m_MinimumRate) * 1000 / m_MinimumRate;
}

bool Socket::messageOverdue() const
{
    // The sign is tested first: before the first message the allowance is -1 and the clock has not
    // been started.
    return m_MessageAllowanceMs >= 0 && m_MessageClock.elapsed() > m_MessageAllowanceMs;
}

// ---------------------------------------------------------------------------------------
// Sending

QByteArray Socket::generateHeader(const QString &command, quint32 payloadLength)
{
    // The length field counts UTF-8 bytes, not characters. "PING" with a payload of 3 bytes
    // becomes 04 00 00 00, the four letters, then 03 00 00 00: 12 bytes in all.
    const QByteArray utf8 = command.toUtf8();
    QByteArray header(int(utf8.size()) + 8, Qt::Uninitialized);
    char *out = header.data();
    qToLittleEndian<quint32>(quint32(utf8.size()), out);
    std::copy(utf8.cbegin(), utf8.cend(), out + 4);
    qToLittleEndian<quint32>(payloadLength, out + 4 + utf8.size());
    return header;
}

// Waits until bytesToWrite() reaches 0. The stall clock restarts whenever that number falls, so
// the time-out bounds a period without progress and not the whole transfer; a slow peer that keeps
// taking data is not given up.
bool Socket::waitForWritten()
{
    QElapsedTimer stall;
    stall.start();
    qint64 pending = bytesToWrite();
    while (pending > 0) {
        const int slice = nextSlice(m_StallTimeoutMs, stall);
        if (slice == 0) {
            fail(tr("The peer took no data for %1 ms").arg(m_StallTimeoutMs));
            return false;
        }
        // A failed wait on a connected socket is only a time-out: wait again, with the
        // error string the wait replaced put back.
        const QString before = errorString();
        if (!waitForBytesWritten(std::min(slice, WaitMs))) {
            if (state() != ConnectedState) {
                QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(errorString()));
                return false;
            }
            setErrorString(before);
        }
        const qint64 now = bytesToWrite();
        if (now < pending)
            stall.restart();
        pending = now;
    }
    return true;
}

bool Socket::writeAll(const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        // write() may take fewer bytes than offered, so the loop goes on from what was accepted.
        // Waiting after each write keeps the socket from queueing more than one portion.
        const qint64 n = write(data + written, size - written);
        if (n < 0) {
            QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(errorString()));
            return false;
        }
        written += n;
        if (!waitForWritten())
            return false;
    }
    return true;
}

bool Socket::send(const QByteArray &bytes)
{
    return writeAll(bytes.constData(), bytes.size());
}

bool Socket::send(const QString &command, const QByteArray &payload)
{
    // Joining header and payload first hands the whole message to the protected send(bytes) in one
    // call.
    QByteArray message = generateHeader(command, quint32(payload.size()));
    message.append(payload);
    return send(message);
}

bool Socket::sendCommand(const QString &command, const QString &text)
{
    return send(command, text.toUtf8());
}

bool Socket::sendCommand(const QString &command)
{
    return send(command, QByteArray());
}

bool Socket::send(const QString &command, QIODevice *device, quint32 size, const AbortFlag &abort)
{
    // Checked before the header goes out: once a size is announced, the peer expects that many
    // bytes.
    if (!device || !device->isReadable()) {
        fail(tr("The device to send is not open for reading"));
        return false;
    }
    return send(generateHeader(command, size)) && send(device, qint64(size), abort);
}

bool Socket::send(QIODevice *device, qint64 size, const AbortFlag &abort)
{
    // The buffer holds at most one chunk and at least one byte, so a size of 0 still gives a valid
    // buffer although the loop does not run.
    QByteArray buffer(int(std::min(ChunkSize, std::max<qint64>(size, 1))), Qt::Uninitialized);
    qint64 read = 0;
    bool readError = false;
    bool writeError = false;
    while (read < size) {
        if (abort.load())
            return false;
        // Never more than announced: the peer reads exactly size bytes.
        const qint64 n = device->read(buffer.data(), std::min<qint64>(buffer.size(), size - read));
        if (n < 0) {
            readError = true;
            break;
        }
        // The device ended early. The loop stops with read below size, which is reported further
        // down as a short device.
        if (n == 0)
            break;
        read += n;
        if (!writeAll(buffer.constData(), n))
            writeError = true;
        // The percentage counts bytes read from the device, so it is also emitted for a chunk
        // whose write failed.
        emit progress(percentOf(read, size));
        if (writeError)
            break;
    }

    bool surplus = false;
    if (!readError && !writeError && read == size) {
        // The device must end where the announcement does.
        char probe;
        // Reading one byte past the announced size tells an exact end (0) from surplus data (above
        // 0) and a device error (below 0). The probe byte is not sent, but it is consumed from the
        // device.
        const qint64 extra = device->read(&probe, 1);
        readError = extra < 0;
        surplus = extra > 0;
    }

    QStringList errors;
    if (readError)
        errors << device->errorString();
    else if (surplus)
        errors << tr("The device holds more than the announced %1 bytes").arg(size);
    else if (read != size)
        errors << tr("The device ended after %1 of the announced %2 bytes").arg(read).arg(size);
    if (writeError)
        errors << errorString();
    // The socket's own error text was added to the list before this line replaces it. After a
    // success the list is empty, so an old error string is cleared.
    setErrorString(errors.join(QStringLiteral("\n")));
    if (!errors.isEmpty()) {
        QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Receiving

qint64 Socket::readSome(char *data, qint64 maxSize, const AbortFlag &abort, int silenceLimitMs)
{
    // The silence clock is local to one call and starts anew with each, while the message clock
    // runs across all reads of a message. A peer sending one byte at a time passes the first limit
    // but can still exceed the second.
    QElapsedTimer silence;
    silence.start();
    bool readable = false;
    for (;;) {
        // The flag is looked at before anything can call fail(), so an abort reports no error
        // text.
        if (abort.load())
            return -1;
        if (messageOverdue()) {
            fail(tr("The peer is too slow: its message was not complete after %1 ms (at least %2 bytes a second "
                    "are expected)")
                     .arg(m_MessageAllowanceMs)
                     .arg(m_MinimumRate));
            return -1;
        }
        // Readable without bytes after a wait: on an unbuffered socket the peer's close.
        // Only a read tells (-1, the socket closed); otherwise every wait would return at
        // once until the time-out, and without a time-out for ever.
        if (bytesAvailable() > 0 || readable) {
            // One successful wait permits one read without available bytes. If that read returns
            // 0, the loop goes back to waiting instead of reading again at once.
            readable = false;
            const qint64 n = read(data, maxSize);
            if (n < 0) {
                QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(errorString()));
                return -1;
            }
            if (n > 0)
                return n;
        }
        const int slice = nextSlice(silenceLimitMs, silence);
        if (slice == 0) {
            fail(tr("No data from the peer for %1 ms").arg(silenceLimitMs));
            return -1;
        }
        // A failed wait on a connected socket is only a time-out: look at the flag and wait
        // again, with the error string the wait replaced put back.
        const QString before = errorString();
        if (!waitForReadyRead(slice)) {
            // A closed connection may still have received bytes in the buffer. Those are read on
            // the next turn, and the close is reported only when none are left.
            if (state() != ConnectedState && bytesAvailable() == 0) {
                QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(errorString()));
                return -1;
            }
            if (state() == ConnectedState)
                setErrorString(before);
        } else {
            readable = true;
        }
    }
}

bool Socket::readExactly(char *data, qint64 size, const AbortFlag &abort, int firstLimitMs)
{
    qint64 done = 0;
    int limit = firstLimitMs;
    while (done < size) {
        const qint64 n = readSome(data + done, size - done, abort, limit);
        if (n < 0)
            return false;
        done += n;
        // Once data has arrived, later waits are inside a message, so the first limit, which may
        // be unlimited, no longer applies.
        limit = m_StallTimeoutMs;
    }
    return !abort.load();
}

bool Socket::receive(QByteArray &bytes, qint64 size, const AbortFlag &abort)
{
    bytes.clear();
    // The cap protects memory, so it is checked before the deadline is extended or the array
    // grows. The streaming overload stores to a device and has no such cap.
    if (size < 0 || size > qint64(m_MaxPayloadSize)) {
        fail(tr("Refused a payload of %1 bytes; at most %2 bytes are accepted").arg(size).arg(m_MaxPayloadSize));
        return false;
    }
    allowMessageBytes(size);
    // The array grows with the bytes that arrive, never ahead of them by more than a chunk.
    while (bytes.size() < size) {
        const int have = bytes.size();
        const qint64 want = std::min<qint64>(ChunkSize, size - have);
        // Makes room for a chunk, then shrinks to what came. For 1500000 bytes the array first
        // grows to 1048576; if 1000 arrive it shrinks to 1000, and the next read starts at that
        // offset.
        bytes.resize(int(have + want));
        const qint64 n = readSome(bytes.data() + have, want, abort, m_StallTimeoutMs);
        if (n < 0) {
            bytes.clear();
            return false;
        }
        bytes.resize(int(have + n));
    }
    return !abort.load();
}

bool Socket::receive(QIODevice *device, qint64 size, const AbortFlag &abort)
{
    allowMessageBytes(size);
    try {
        QByteArray buffer(int(std::min(ChunkSize, std::max<qint64>(size, 1))), Qt::Uninitialized);
        qint64 received = 0;
        while (received < size) {
            if (abort.load())
                return false;
            const qint64 chunk = std::min<qint64>(buffer.size(), size - received);
            // Fills the whole chunk before storing it, so the device gets full chunks except for
            // the last, and progress counts only stored bytes.
            if (!readExactly(buffer.data(), chunk, abort, m_StallTimeoutMs))
                return false;
            // What cannot be stored (a full disk, a size limit) ends the transfer with the
            // system's reason, which the socket's errorString() then gives.
            if (!qel::io::writeAll(*device, buffer.constData(), chunk)) {
                fail(tr("Couldn't store the received data: %1").arg(qel::io::writeFailure(*device)));
                return false;
            }
            received += chunk;
            emit progress(percentOf(received, size));
        }
        return !abort.load();
    } catch (const std::exception &e) {
        QEL_LOG(log::Warning, LOG_CATEGORY, "%s", e.what());
    } catch (...) {
        QEL_LOG(log::Error, LOG_CATEGORY, "Error while sending data!");
    }
    return false;
}

bool Socket::receiveHeader(QString &command, quint32 &payloadLength, const AbortFlag &abort)
{
    command.clear();
    uchar length[4];
    // The wait for a message's first byte is the message time-out; its deadline starts
    // with that byte.
    m_MessageAllowanceMs = -1;
    // Only one byte is read under the message time-out. Reading all four here would let a peer
    // send one byte and then stay silent under the idle limit.
    if (!readExactly(reinterpret_cast<char *>(length), 1, abort, m_MessageTimeoutMs))
        return false;
    beginMessage();
    // Covers the two 4-byte length fields. The command's share is added once its length is known
    // and accepted, the payload's share by receive().
    allowMessageBytes(8);
    if (!readExactly(reinterpret_cast<char *>(length) + 1, 3, abort, m_StallTimeoutMs))
        return false;
    const quint32 commandLength = qFromLittleEndian<quint32>(length);
    if (commandLength > MaxCommandLength) {
        fail(tr("Refused a command of %1 bytes; at most %2 bytes are accepted").arg(commandLength).arg(MaxCommandLength));
        return false;
    }
    allowMessageBytes(commandLength);
    QByteArray utf8(int(commandLength), Qt::Uninitialized);
    if (!readExactly(utf8.data(), commandLength, abort, m_StallTimeoutMs))
        return false;
    command = QString::fromUtf8(utf8);
    // From here on a failure leaves 0 in payloadLength; the earlier failures do not touch it.
    payloadLength = 0;
    if (!readExactly(reinterpret_cast<char *>(length), 4, abort, m_StallTimeoutMs))
        return false;
    payloadLength = qFromLittleEndian<quint32>(length);
    return true;
}

// Leaves the payload in the stream: the caller must take exactly payloadLength bytes with
// receiveData() before the next header, or payload bytes would be read as a command length. The
// message clock keeps running in between, so time spent before receiveData() counts against the
// deadline.
bool Socket::receiveCommand(QString &command, quint32 &payloadLength, const AbortFlag &abort)
{
    return receiveHeader(command, payloadLength, abort);
}

bool Socket::receiveValidHeader(const QString &expected, quint32 &payloadLength, const AbortFlag &abort)
{
    QString command;
    if (!receiveHeader(command, payloadLength, abort))
        return false;
    // On a mismatch the announced payload stays unread. The command comes from the peer and may be
    // up to MaxCommandLength bytes long, so it is logged through textForLog().
    if (command != expected) {
        QEL_LOG(log::Warning, LOG_CATEGORY, "Invalid command received: %s", qPrintable(textForLog(command)));
        return false;
    }
    return true;
}

bool Socket::receiveData(QByteArray &payload, quint32 length, const AbortFlag &abort)
{
    return receive(payload, qint64(length), abort);
}

bool Socket::receiveData(QString &text, quint32 length, const AbortFlag &abort)
{
    QByteArray bytes;
    const bool ok = receive(bytes, qint64(length), abort);
    // A refused length or a failed read leaves the array empty, so the text becomes empty as well.
    text = QString::fromUtf8(bytes);
    return ok;
}

bool Socket::receiveValidCommand(const QString &expected, QByteArray &payload, const AbortFlag &abort)
{
    payload.clear();
    quint32 length = 0;
    if (!receiveValidHeader(expected, length, abort))
        return false;
    // A payload length of 0 succeeds without another read, with the payload already cleared above.
    return length == 0 || receive(payload, qint64(length), abort);
}

bool Socket::receiveValidCommand(const QString &expected, QString &text, const AbortFlag &abort)
{
    QByteArray bytes;
    const bool ok = receiveValidCommand(expected, bytes, abort);
    text = QString::fromUtf8(bytes);
    return ok;
}

bool Socket::receiveValidCommand(const QString &expected, const AbortFlag &abort)
{
    quint32 length = 0;
    if (!receiveValidHeader(expected, length, abort))
        return false;
    if (length != 0) {
        // The payload is not read: the caller closes the connection after a failure.
        QEL_LOG(log::Warning, LOG_CATEGORY, "Invalid payload length, must be zero");
        return false;
    }
    return true;
}

bool Socket::receive(const QString &expected, QIODevice *device, const AbortFlag &abort, qint64 expectedLength)
{
    // Checked before the header is read, so an unusable device leaves the message in the stream.
    if (!device || !device->isOpen() || !device->isWritable()) {
        fail(tr("The device to receive into is not open for writing"));
        return false;
    }
    quint32 length = 0;
    if (!receiveValidHeader(expected, length, abort))
        return false;
    // A negative expectedLength accepts any announced length. Otherwise the comparison happens
    // before the first payload byte is read, so the device stays unchanged on a refusal.
    if (expectedLength >= 0 && qint64(length) != expectedLength) {
        fail(tr("Refused a payload of %1 bytes where %2 bytes were announced").arg(length).arg(expectedLength));
        return false;
    }
    return length == 0 || receive(device, qint64(length), abort);
}

} // namespace network
} // namespace io
} // namespace qel
