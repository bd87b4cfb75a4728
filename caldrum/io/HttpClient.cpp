/*
 * Fetches one file with a GET request and writes it to an output device. getFile checks the
 * address and rewinds the output before it connects, passes its limits to HttpGet::run, gathers
 * the body in memory and copies it to the device last. The members hold the limits for the next
 * request and the outcome of the last one.
 */
#include "caldrum/io/HttpClient.h"

#include "kernel/util/Logger.h"

#include "vyr/io/HttpGet.h"

#include <QIODevice>
#include <QUrl>

namespace vyr {
namespace io {

namespace {
const char *const Category = "Support";
}

bool HttpClient::getFile(QIODevice *output, const QUrl &url, qint64 maxBytes)
{
    // Cleared first, so a request that ends before connecting does not show an earlier request's
    // failure.
    m_TransportFailure = HttpTransport::None;
    const HttpTarget target = HttpTarget::fromUrl(url);
    if (!target.valid) {
        m_Error = QStringLiteral("'%1' is not an http or https address").arg(url.toDisplayString());
        return false;
    }
    if (!output || !output->seek(0)) {
        QEL_LOG(qel::log::Warning, Category, "Couldn't reset output");
        return false;
    }
    const QByteArray request = buildGetRequest(target, {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("QEL/1.0")}});
    HttpTransport::Options options;
    options.stallTimeoutMs = m_StallTimeoutMs;
    options.minimumBytesPerSecond = m_MinimumRate;
    options.rateWindowMs = m_RateWindowMs;
    options.transferDeadlineMs = m_DeadlineMs;
    options.abort = mp_Abort;
    HttpResponseReader::Limits limits;
    // A maxBytes of 5000000 becomes 1048576 and -1 becomes 0. The upper bound also keeps the sizes
    // appended below within the range of int.
    limits.maxBody = qBound<qint64>(0, maxBytes, MaxFileSize);
    QByteArray body;
    const HttpGetResult result = HttpGet::run(target, request, options, limits, [&body](const char *data, qint64 size) {
        body.append(data, static_cast<int>(size));
        return true;
    });
    if (result.outcome == HttpGetResult::NotHttp) {
        m_Error = QStringLiteral("Invalid response from %1").arg(QString::fromLatin1(target.host));
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(m_Error));
        return false;
    }
    if (!result.ok()) {
        m_Error = result.errorText;
        m_TransportFailure = result.transportFailure;
        return false;
    }
    qint64 written = 0;
    while (written < body.size()) {
        // A device may take fewer bytes than offered, so the next round goes on behind those
        // already written. A result of 0 counts as a failure, since the loop would otherwise never
        // end.
        const qint64 n = output->write(body.constData() + written, body.size() - written);
        if (n <= 0) {
            m_Error = QStringLiteral("Couldn't write the received data: %1").arg(output->errorString());
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace io
} // namespace vyr
