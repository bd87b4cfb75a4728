// libFuzzer target: the HTTP response reader of the update clients. The first two input
// bytes seed the read splits; the rest is what the server sends. Read in those random
// pieces, the answer must give exactly what it gives in one piece (state, error, status,
// Content-Length, body), and the body handed on never exceeds the cap or the announced length.

#include "FuzzSupport.h"

#include "vyr/io/HttpResponseReader.h"

#include <cstddef>
#include <cstdint>

using vyr::io::HttpResponseReader;

namespace {

struct Result
{
    HttpResponseReader::State state;
    HttpResponseReader::Error error;
    int status;
    qint64 length;
    bool finished;
    QByteArray body;
};

Result read(const char *data, std::size_t size, std::uint32_t seed)
{
    HttpResponseReader::Limits limits;
    limits.maxLine = 256;
    limits.maxHeaderBytes = 1024;
    limits.maxBody = 4096;
    HttpResponseReader reader(limits);
    Result result{};
    std::size_t at = 0;
    bool going = true;
    while (at < size && going) {
        std::size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = 1 + (seed >> 16) % 64;
            if (piece > size - at)
                piece = size - at;
        }
        going = reader.feed(data + at, qint64(piece), [&result](const char *bytes, qint64 n) {
            result.body.append(bytes, int(n));
            return true;
        });
        at += piece;
    }
    result.finished = going && reader.finish();
    result.state = reader.state();
    result.error = reader.error();
    result.status = reader.status();
    result.length = reader.contentLength();
    if (result.length >= 0 && result.body.size() > result.length)
        fuzz::broken(QStringLiteral("%1 body bytes handed on past the announced %2").arg(result.body.size()).arg(result.length));
    if (result.body.size() > limits.maxBody)
        fuzz::broken(QStringLiteral("%1 body bytes handed on past the cap").arg(result.body.size()));
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    if (size < 2)
        return 0;
    const std::uint32_t seed = 1u + data[0] + 256u * data[1];
    const char *answer = reinterpret_cast<const char *>(data + 2);
    const Result whole = read(answer, size - 2, 0);
    const Result split = read(answer, size - 2, seed);
    if (whole.state != split.state || whole.error != split.error || whole.status != split.status ||
        whole.length != split.length || whole.finished != split.finished || whole.body != split.body)
        fuzz::broken(QStringLiteral("reading in pieces differs: state %1/%2 error %3/%4 body %5/%6")
                         .arg(whole.state)
                         .arg(split.state)
                         .arg(whole.error)
                         .arg(split.error)
                         .arg(whole.body.size())
                         .arg(split.body.size()));
    return 0;
}
