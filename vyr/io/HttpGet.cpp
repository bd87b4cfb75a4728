/*
 * Runs one GET from connection to verdict. It sends the prepared request, then passes each piece
 * received to an HttpResponseReader, which checks it and hands the body to the sink. Failures of
 * the transport and of the reader are turned into a result by two separate lambdas. Transport,
 * reader and buffer live only for this call.
 */
#include "vyr/io/HttpGet.h"

namespace vyr {
namespace io {

HttpGetResult HttpGet::run(const HttpTarget &target, const QByteArray &request,
                           const HttpTransport::Options &transportOptions, const HttpResponseReader::Limits &limits,
                           const HttpResponseReader::BodySink &sink, const Progress &progress)
{
    HttpGetResult result;
    auto transportFailed = [&result](const HttpTransport &transport) {
        result.outcome = HttpGetResult::TransportFailed;
        result.transportFailure = transport.failure();
        result.errorText = transport.errorText();
        return result;
    };
    // The outcome keeps its default, TransportFailed, with transportFailure at None; only
    // errorText tells this case apart.
    if (!target.valid) {
        result.errorText = QStringLiteral("Not an http or https address");
        return result;
    }
    HttpTransport transport(transportOptions);
    // A failed connect skips the write, so the failure reported is that of the step that went
    // wrong.
    if (!transport.connect(target.host, target.port, target.tls) || !transport.writeAll(request))
        return transportFailed(transport);

    HttpResponseReader reader(limits);
    auto readerFailed = [&]() {
        result.status = reader.status();
        // A refused status is a state of the reader and not one of its errors, so its text has to
        // be made here.
        if (reader.state() == HttpResponseReader::Refused) {
            result.outcome = HttpGetResult::Status;
            result.errorText = QStringLiteral("Response Code from update server was %1").arg(reader.status());
        } else {
            result.outcome = reader.error() == HttpResponseReader::NotHttp ? HttpGetResult::NotHttp
                                                                            : HttpGetResult::BadResponse;
            result.errorText = reader.errorText();
        }
        return result;
    };

    char buffer[16 * 1024];
    for (;;) {
        const qint64 n = transport.readSome(buffer, sizeof buffer);
        if (n > 0) {
            if (!reader.feed(buffer, n, sink))
                return readerFailed();
            // Pieces that hold only headers give no call. A piece that just completes them may
            // report 0 bytes received.
            if (progress && reader.state() == HttpResponseReader::Body)
                progress(reader.bodyBytes(), reader.contentLength());
            continue;
        }
        if (n < 0) {
            // All 500 bytes of an announced 500 make a truncated end acceptable; with 499, or with
            // no length, it stays a failure.
            const bool wholeAnnouncedBody = transport.failure() == HttpTransport::Truncated &&
                                            reader.state() == HttpResponseReader::Body &&
                                            reader.contentLength() >= 0 &&
                                            reader.bodyBytes() == reader.contentLength();
            if (!wholeAnnouncedBody) {
                if (reader.state() == HttpResponseReader::Body && reader.contentLength() >= 0 &&
                    transport.failure() == HttpTransport::Truncated) {
                    // Cut short: say so in the reader's words.
                    reader.finish();
                    return readerFailed();
                }
                return transportFailed(transport);
            }
        }
        break;
    }
    // The end of the stream alone proves nothing: finish() still fails if the headers are
    // incomplete or the body is short.
    if (!reader.finish())
        return readerFailed();
    result.outcome = HttpGetResult::Ok;
    result.status = reader.status();
    return result;
}

} // namespace io
} // namespace vyr
