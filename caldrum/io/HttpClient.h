#pragma once

#include "caldrum/CaldrumExport.h"

#include "vyr/io/HttpTransport.h"

#include <QString>

#include <atomic>

class QIODevice;
class QUrl;

namespace vyr {
namespace io {

/// The update check's client: one GET of a small file from the update server into an
/// output device. "https" URLs go through verified TLS (vyr::io::HttpTransport), "http"
/// ones in the clear; the URL's port is used when it has one. An answer must be status
/// 200 with its whole body (as long as Content-Length says, when it says) of at most
/// MaxFileSize bytes, each step within the stall time-out, and arrive at the least rate
/// (DefaultMinimumRate bytes a second over each window of DefaultRateWindowMs, by default),
/// so that a server dripping its answer cannot hold the check, and end within the deadline
/// (DefaultDeadlineMs from the connection), so that one keeping just above the least rate
/// cannot hold it for long either. Another thread may stop a request at once through the
/// abort flag. The body is written to the output only when all of it arrived, so a failed
/// request writes nothing.
///
/// Blocking; one thread uses an object at a time.
class CALDRUM_EXPORT HttpClient
{
public:
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    static constexpr qint64 DefaultMinimumRate = 1024;
    static constexpr int DefaultRateWindowMs = 30000;
    static constexpr int DefaultDeadlineMs = 60000;
    static constexpr int DefaultStallTimeoutMs = 30000;

    /// True when the body (at most maxBytes, which are at most MaxFileSize) was received
    /// completely and written to the output (from position 0). False otherwise, with the
    /// reason in getError (an answer that is no HTTP is logged too), or, for an output that
    /// cannot be reset, in the log.
    bool getFile(QIODevice *output, const QUrl &url, qint64 maxBytes = MaxFileSize);

    /// The reason of the last failure; a later success does not clear it.
    QString getError() const { return m_Error; }
    /// How the connection of the last request failed (HttpTransport::None when it did
    /// not, or when the answer was at fault): PastDeadline when the deadline stopped it,
    /// Aborted when the abort flag did.
    HttpTransport::Failure getTransportFailure() const { return m_TransportFailure; }

    /// Milliseconds a step may go without progress (30 s by default).
    void setStallTimeout(int milliseconds) { m_StallTimeoutMs = milliseconds; }
    /// The least average rate of an answer over each window; 0 bytes a second: no check.
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_MinimumRate = bytesPerSecond;
        m_RateWindowMs = windowMs;
    }

    /// Milliseconds a whole file may take; 0: no deadline.
    void setDeadline(int milliseconds) { m_DeadlineMs = milliseconds; }
    /// A flag another thread raises to stop the request under way (and any later one);
    /// null: none. Not owned; it must outlive the requests.
    void setAbortFlag(const std::atomic<bool> *abort) { mp_Abort = abort; }

private:
    QString m_Error;
    int m_StallTimeoutMs = DefaultStallTimeoutMs;
    qint64 m_MinimumRate = DefaultMinimumRate;
    int m_RateWindowMs = DefaultRateWindowMs;
    int m_DeadlineMs = DefaultDeadlineMs;
    const std::atomic<bool> *mp_Abort = nullptr;
    HttpTransport::Failure m_TransportFailure = HttpTransport::None;
};

} // namespace io
} // namespace vyr
