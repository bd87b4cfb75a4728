#pragma once

#include "vyr/VyrExport.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace vyr {
namespace io {

/// Reads one HTTP/1.x response from bytes as they arrive, in pieces of any size: the
/// status line, the headers (Content-Length, its name in any case and its value trimmed)
/// and the body, which goes to a sink piece by piece and is never gathered here. Every
/// line and the header block are capped, and so is the body when a cap is given, so no
/// peer can make it hold or hand on more than that. A body with a Content-Length is
/// exactly that long: a byte more fails the reading (LongBody) and is never handed on.
/// Content-Length given more than once (in several fields or as a list in one) must give
/// one value: the same value repeated counts once, differing values fail the reading
/// (ConflictingLength), since the body's end would depend on which one is believed.
///
/// A status other than 200 ends the reading after the status line: the caller fails the
/// request without reading on. Knows nothing of sockets; the clients feed it.
class VYR_EXPORT HttpResponseReader
{
public:
    struct Limits
    {
        int maxLine = 8 * 1024;          ///< status line and each header line
        int maxHeaderBytes = 64 * 1024;  ///< the whole header block
        qint64 maxBody = -1;             ///< body bytes; -1: no cap
    };

    enum State { StatusLine, Headers, Body, Refused, Failed };
    enum Error { NoError, NotHttp, LineTooLong, HeadersTooLarge, BodyTooLarge, EndedInHeaders, ShortBody, LongBody, SinkFailed,
                 ConflictingLength };

    /// Takes body bytes; false stops the reading (SinkFailed).
    using BodySink = std::function<bool(const char *data, qint64 size)>;

    HttpResponseReader() = default;
    explicit HttpResponseReader(const Limits &limits) : m_Limits(limits) {}

    /// Feeds received bytes. False once the reading is over for good (Refused or Failed).
    bool feed(const char *data, qint64 size, const BodySink &sink);
    /// The stream ended in order: true when the response is whole (headers read, and the
    /// body as long as Content-Length announced when it did).
    bool finish();

    State state() const { return m_State; }
    Error error() const { return m_Error; }
    /// The error in words for the user (empty without one).
    QString errorText() const;

    /// The status code, 0 before the status line was read.
    int status() const { return m_Status; }
    /// Content-Length, -1 when none (or none readable) was given.
    qint64 contentLength() const { return m_ContentLength; }
    qint64 bodyBytes() const { return m_BodyBytes; }

    /// Reads "Content-Length" values: optional blanks, decimal digits, optional blanks.
    /// -1 for anything else or a value above 2^62.
    static qint64 parseContentLength(const QByteArray &value);

private:
    bool fail(Error error);
    bool takeLine(const QByteArray &line);
    bool parseStatusLine(const QByteArray &line);
    bool takeContentLength(const QByteArray &value);

    Limits m_Limits;
    State m_State = StatusLine;
    Error m_Error = NoError;
    QByteArray m_Line;
    int m_HeaderBytes = 0;
    int m_Status = 0;
    qint64 m_ContentLength = -1;
    /// The first differing value of a repeated Content-Length (for the error text).
    qint64 m_OtherLength = -1;
    qint64 m_BodyBytes = 0;
};

} // namespace io
} // namespace vyr
