#pragma once

#include "vyr/VyrExport.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QIODevice;
class QUrl;

namespace vyr {
namespace io {

/// The updater's download client: one HTTP/1.0 GET of a URL into a device, over TCP or
/// verified TLS (system trust store plus an optional extra anchor file, host name, SNI,
/// TLS 1.2 at least; nothing turns the checks off), with extra request headers and a
/// progress callback. The body streams to the device as it arrives; a request fails when
/// no data moves for the stall time-out, when the answer comes slower than the least rate
/// (DefaultMinimumRate bytes a second over each window of DefaultRateWindowMs, by
/// default), when the whole file takes longer than the deadline (DefaultDeadlineMs from the
/// connection, by default) or once the abort flag is raised, and an answer shorter than its
/// Content-Length fails. Blocking; one thread at a time.
class VYR_EXPORT HttpClient : public QObject
{
    Q_OBJECT

public:
    /// Body bytes written so far and the expected total, ~0 when unknown.
    using Progress = std::function<void(quint64 done, quint64 total)>;
    static constexpr quint64 Unknown = ~quint64(0);
    static constexpr qint64 DefaultMinimumRate = 1024;
    static constexpr int DefaultRateWindowMs = 30000;
    static constexpr int DefaultDeadlineMs = 60000;

    HttpClient();

    /// Adds the headers, replacing values of names already there. They are sent sorted
    /// by name; entries with an empty name or value are left out.
    void addHeaders(const QMap<QString, QString> &headers);
    /// The reason of the last failure; kept until the next failure.
    QString getError() const { return m_Error; }

    void setStallTimeoutMs(int milliseconds) { m_StallTimeoutMs = milliseconds; }
    /// The least average rate of an answer over each window; 0 bytes a second: no check.
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_MinimumRate = bytesPerSecond;
        m_RateWindowMs = windowMs;
    }
    /// Milliseconds a whole file may take; 0: no deadline.
    void setDeadlineMs(int milliseconds) { m_DeadlineMs = milliseconds; }
    /// Raised by another thread to stop a transfer; may be null. Not owned.
    void setAbortFlag(const std::atomic<bool> *abort) { mp_Abort = abort; }
    /// At most this many body bytes (-1: no cap); a larger body fails the request.
    void setMaxBody(qint64 bytes) { m_MaxBody = bytes; }
    /// A PEM file of further trusted certificates; empty for the system's only.
    void setExtraCaFile(const QString &path) { m_ExtraCaFile = path; }

    /// GETs the URL into the output from position 0 on. True when status 200 came with
    /// the whole body written; false with the reason in getError (or, for an answer that
    /// is not HTTP, in the warning "Invalid response from %s").
    bool get(QIODevice &output, const QUrl &url, const Progress &progress = Progress());

private:
    QString m_Error;
    QMap<QString, QString> m_Headers;
    int m_StallTimeoutMs = 60000;
    qint64 m_MinimumRate = DefaultMinimumRate;
    int m_RateWindowMs = DefaultRateWindowMs;
    int m_DeadlineMs = DefaultDeadlineMs;
    const std::atomic<bool> *mp_Abort = nullptr;
    QString m_ExtraCaFile;
    qint64 m_MaxBody = -1;
};

} // namespace io
} // namespace vyr
