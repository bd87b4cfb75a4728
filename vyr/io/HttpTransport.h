#pragma once

#include "vyr/VyrExport.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace vyr {
namespace io {

/// One client connection of the update clients: TCP, or TLS over TCP with the server's
/// certificate verified against the system's trust store (OpenSSL's default paths, so
/// SSL_CERT_FILE and SSL_CERT_DIR apply) and an optional extra anchor file, the host name
/// (or IP address) checked, the name sent by SNI and TLS 1.2 at least. There is no way to
/// turn the checks off.
///
/// Every step (resolving, connecting, the handshake, each write and read) fails when it
/// makes no progress for the stall time-out, or soon after the abort flag is raised.
/// The reading of an answer also has a least rate: counted from the first read after the
/// connection, every rate window must bring at least the window's share of
/// minimumBytesPerSecond, else the transfer fails (TooSlow), so that a server dripping a
/// byte now and then, each within the stall time-out, cannot hold the client for ever.
/// A transfer deadline, counted from connect, bounds everything until the next connect
/// (PastDeadline): a server keeping just above the least rate cannot hold it for long
/// either. Blocking; one thread uses an object at a time.
class VYR_EXPORT HttpTransport
{
public:
    enum Failure { None, Resolve, Connect, Handshake, Write, Read, Truncated, TimedOut, Aborted, Setup, TooSlow, PastDeadline };

    struct Options
    {
        int stallTimeoutMs = 30000;
        /// The least average rate of an answer, in bytes a second, over each rate window;
        /// 0 turns the check off.
        qint64 minimumBytesPerSecond = 0;
        int rateWindowMs = 30000;
        /// Milliseconds from connect to the end of the transfer at the most; 0: no deadline.
        int transferDeadlineMs = 0;
        /// Raised by another thread to stop the transfer; may be null.
        const std::atomic<bool> *abort = nullptr;
        /// A PEM file of further trusted certificates; empty: only the system's.
        QString extraCaFile;
    };

    HttpTransport();
    explicit HttpTransport(const Options &options);
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    /// Resolves the host and connects to its addresses in turn (with the handshake for
    /// TLS) until one succeeds.
    bool connect(const QByteArray &host, quint16 port, bool tls);
    bool writeAll(const QByteArray &data);
    /// Bytes read (> 0); 0 at the end of the stream (for TLS: the server's orderly close);
    /// -1 on failure. A TLS stream cut without the closing message is Truncated.
    qint64 readSome(char *buffer, qint64 capacity);
    void close();

    Failure failure() const { return m_Failure; }
    /// The reason of the last failure as the system or the library words it.
    QString errorText() const { return m_ErrorText; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    Failure m_Failure = None;
    QString m_ErrorText;
};

} // namespace io
} // namespace vyr
