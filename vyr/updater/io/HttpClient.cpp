/*
 * Downloads a URL into a device with one GET request. get checks the address, rewinds the output,
 * builds the request from the collected headers and passes the limits, a sink and a progress
 * callback to HttpGet::run, which does the transfer. Its outcome then decides the return value and
 * the error text.
 */
#include "vyr/updater/io/HttpClient.h"

#include "vyr/io/HttpGet.h"

#include <QIODevice>
#include <QUrl>

namespace vyr {
namespace io {

HttpClient::HttpClient() = default;

void HttpClient::addHeaders(const QMap<QString, QString> &headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        m_Headers.insert(it.key(), it.value());
}

bool HttpClient::get(QIODevice &output, const QUrl &url, const Progress &progress)
{
    const HttpTarget target = HttpTarget::fromUrl(url);
    if (!target.valid) {
        m_Error = tr("'%1' is not an http or https address").arg(url.toDisplayString());
        return false;
    }
    if (!output.seek(0)) {
        qWarning("HttpClient: Couldn't reset output");
        return false;
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    for (auto it = m_Headers.constBegin(); it != m_Headers.constEnd(); ++it)
        headers.append({it.key().toLatin1(), it.value().toLatin1()});
    const QByteArray request = buildGetRequest(target, headers);

    HttpTransport::Options options;
    options.stallTimeoutMs = m_StallTimeoutMs;
    options.minimumBytesPerSecond = m_MinimumRate;
    options.rateWindowMs = m_RateWindowMs;
    options.transferDeadlineMs = m_DeadlineMs;
    options.abort = mp_Abort;
    options.extraCaFile = m_ExtraCaFile;

    QString writeError;
    // A device may take fewer bytes than offered: if it takes 4096 of 10000, the next write starts
    // at offset 4096 with 5904 left. A result of zero or less stops with false, and the device's
    // reason is kept for the outcome switch below.
    const HttpResponseReader::BodySink sink = [&](const char *data, qint64 size) {
        qint64 written = 0;
        while (written < size) {
            const qint64 n = output.write(data + written, size - written);
            if (n <= 0) {
                writeError = output.errorString();
                return false;
            }
            written += n;
        }
        return true;
    };
    // The reader never lets a body outgrow its announced length.
    const HttpGet::Progress onProgress = [&](qint64 received, qint64 length) {
        // The callback is optional; a negative length, meaning no known total, is passed on as
        // Unknown.
        if (progress)
            progress(quint64(received), length < 0 ? Unknown : quint64(length));
    };
    HttpResponseReader::Limits limits;
    limits.maxBody = m_MaxBody;
    const HttpGetResult result = HttpGet::run(target, request, options, limits, sink, onProgress);
    switch (result.outcome) {
    case HttpGetResult::Ok:
        return true;
    case HttpGetResult::NotHttp:
        qWarning("Invalid response from %s", target.host.constData());
        return false;
    case HttpGetResult::Status:
        // 404 and 403 get their own texts; 500, say, gives "Response Code from update server was
        // 500".
        if (result.status == 404)
            m_Error = tr("File not found");
        else if (result.status == 403)
            m_Error = tr("Access denied");
        else
            m_Error = tr("Response Code from update server was %1").arg(result.status);
        qDebug("Response returned with status code %d", result.status);
        return false;
    default:
        // When the sink failed, the device's own reason takes precedence over the transfer's.
        m_Error = writeError.isEmpty() ? result.errorText : writeError;
        return false;
    }
}

} // namespace io
} // namespace vyr
