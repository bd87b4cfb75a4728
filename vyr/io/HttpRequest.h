#pragma once

#include "vyr/VyrExport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QUrl;

namespace vyr {
namespace io {

/// Where a GET goes: host, port, TLS and the path, taken from a URL.
struct VYR_EXPORT HttpTarget
{
    QByteArray host;   ///< as sent in "Host: " (the port is never sent)
    quint16 port = 0;
    bool tls = false;  ///< scheme "https" (in any case)
    QByteArray path;   ///< percent-encoded, so no byte of it can end the request line
    bool valid = false;

    /// The URL's port if it has one, else 443 for https and 80 otherwise. The query and
    /// the fragment are not sent. Invalid for a URL without a host or of another scheme
    /// than http or https.
    static HttpTarget fromUrl(const QUrl &url);
};

/// The request bytes of one HTTP/1.0 GET, in this order: the request line, "Host: ",
/// "Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache", the extra headers as
/// given (pairs with an empty name or value, or holding a line break, are left out) and
/// "Connection: close", then the empty line.
VYR_EXPORT QByteArray buildGetRequest(const HttpTarget &target, const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace io
} // namespace vyr
