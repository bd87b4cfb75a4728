#pragma once

#include "vyr/VyrExport.h"
#include "vyr/io/HttpRequest.h"
#include "vyr/io/HttpResponseReader.h"
#include "vyr/io/HttpTransport.h"

#include <QString>

#include <functional>

namespace vyr {
namespace io {

/// How one GET ended.
struct VYR_EXPORT HttpGetResult
{
    enum Outcome {
        Ok,
        TransportFailed, ///< no connection, a failed write or read, a time-out, an abort
        NotHttp,         ///< the answer does not begin with an HTTP status line
        Status,          ///< a status other than 200 (in status)
        BadResponse      ///< cut short, oversized or otherwise broken answer
    };
    Outcome outcome = TransportFailed;
    int status = 0;
    HttpTransport::Failure transportFailure = HttpTransport::None;
    /// The reason in words (the system's or the library's for transport failures).
    QString errorText;

    bool ok() const { return outcome == Ok; }
};

/// One GET through HttpTransport and HttpResponseReader, the part both update clients
/// share: the body goes to the sink in pieces as it arrives, progress after each piece
/// (received, Content-Length or -1). Success needs status 200 and the whole body: the
/// end of the stream after at least Content-Length bytes when it was given. A TLS
/// stream cut without the closing message counts as the end only after a whole
/// announced body; without Content-Length it is a failure.
class VYR_EXPORT HttpGet
{
public:
    using Progress = std::function<void(qint64 received, qint64 expected)>;

    static HttpGetResult run(const HttpTarget &target, const QByteArray &request,
                             const HttpTransport::Options &transportOptions,
                             const HttpResponseReader::Limits &limits, const HttpResponseReader::BodySink &sink,
                             const Progress &progress = Progress());
};

} // namespace io
} // namespace vyr
