/*
 * Turns a URL into the parts a GET needs and builds the request bytes from them. fromUrl() reports
 * a URL it can't use through valid, while buildGetRequest() doesn't look at that flag, so the
 * caller has to check it.
 */
#include "vyr/io/HttpRequest.h"

#include <QUrl>

namespace vyr {
namespace io {

HttpTarget HttpTarget::fromUrl(const QUrl &url)
{
    HttpTarget target;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return target;
    target.tls = scheme == QLatin1String("https");
    target.host = url.host(QUrl::FullyEncoded).toLatin1();
    target.port = static_cast<quint16>(url.port(target.tls ? 443 : 80));
    target.path = url.path(QUrl::FullyEncoded).toLatin1();
    target.valid = !target.host.isEmpty();
    return target;
}

QByteArray buildGetRequest(const HttpTarget &target, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // A line break inside a name or value would end the header early and turn the remainder into a
    // line of its own.
    auto clean = [](const QByteArray &text) { return !text.contains('\r') && !text.contains('\n'); };
    QByteArray request;
    request += "GET " + target.path + " HTTP/1.0\r\n";
    request += "Host: " + target.host + "\r\n";
    request += "Accept: */*\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Cache-Control: no-cache\r\n";
    for (const auto &header : headers) {
        if (header.first.isEmpty() || header.second.isEmpty() || !clean(header.first) || !clean(header.second))
            continue;
        request += header.first + ": " + header.second + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    return request;
}

} // namespace io
} // namespace vyr
