/*
 * Reads an HTTP response that arrives in pieces of any size. feed() collects bytes into m_Line
 * until a line feed, and takeLine() handles the line by state: StatusLine, then Headers, then
 * Body, where bytes go straight to the sink. Refused (a status other than 200) and Failed are
 * final, and feed() and finish() return false from then on. The caller must call finish() at the
 * end of the stream, since only that detects an answer cut short.
 */
#include "vyr/io/HttpResponseReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vyr {
namespace io {

// Returns false so that callers can fail and leave in one statement. The first error stays,
// because feed() and finish() stop at once in the Failed state.
bool HttpResponseReader::fail(Error error)
{
    m_State = Failed;
    m_Error = error;
    m_Line.clear();
    return false;
}

qint64 HttpResponseReader::parseContentLength(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    // Eighteen digits always fit in a qint64, so the sum below can't overflow. -1 stands for
    // unreadable; signs and inner blanks lead to it too.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        result = result * 10 + (c - '0');
    }
    return result;
}

bool HttpResponseReader::parseStatusLine(const QByteArray &line)
{
    // A word (the version, "HTTP/..."), an unsigned number (the status), the rest ignored.
    int i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const int versionStart = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        ++i;
    if (!line.mid(versionStart, i - versionStart).startsWith("HTTP/"))
        return fail(NotHttp);
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    int digits = 0;
    int status = 0;
    // Nine digits fit in an int. If a tenth follows, the test below refuses the line instead of
    // reading a shortened number.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 9) {
        status = status * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || (i < line.size() && line[i] >= '0' && line[i] <= '9'))
        return fail(NotHttp);
    m_Status = status;
    // The status is stored before this, so the caller can still report it. No error is set, and
    // errorText() has nothing to say about a refusal.
    if (status != 200) {
        m_State = Refused;
        return false;
    }
    m_State = Headers;
    return true;
}

bool HttpResponseReader::takeLine(const QByteArray &raw)
{
    QByteArray line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    if (m_State == StatusLine)
        return parseStatusLine(line);
    // The empty line ends the headers; what follows in the same piece is already body.
    if (line.isEmpty()) {
        m_State = Body;
        return true;
    }
    const int colon = line.indexOf(':');
    // The name is compared without regard to case or surrounding blanks. Other headers, and lines
    // without a colon, are passed over.
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
        return takeContentLength(line.mid(colon + 1));
    return true;
}

bool HttpResponseReader::takeContentLength(const QByteArray &value)
{
    // A field may hold a list ("7, 7"); every readable value, here and in earlier fields,
    // must be the same. An unreadable value is passed over, as a lone one always was.
    for (const QByteArray &item : value.split(',')) {
        const qint64 length = parseContentLength(item);
        if (length < 0)
            continue;
        // "7, 7" passes and leaves 7; "7, 8" fails, with 8 kept beside 7 for the error text.
        if (m_ContentLength >= 0 && length != m_ContentLength) {
            m_OtherLength = length;
            return fail(ConflictingLength);
        }
        m_ContentLength = length;
    }
    return true;
}

bool HttpResponseReader::feed(const char *data, qint64 size, const BodySink &sink)
{
    if (m_State == Refused || m_State == Failed)
        return false;
    qint64 at = 0;
    while (at < size && m_State != Body) {
        // A stream that does not begin like an HTTP status line is refused at once, before
        // any cap could speak of its length.
        if (m_State == StatusLine && m_Line.size() < 5) {
            const char c = data[at];
            // The count of bytes held picks the expected character, so the test works even if the
            // five bytes arrive one at a time.
            if (c != "HTTP/"[m_Line.size()])
                return fail(NotHttp);
            m_Line.append(c);
            ++at;
            continue;
        }
        const char *newline = static_cast<const char *>(memchr(data + at, '\n', static_cast<size_t>(size - at)));
        const qint64 end = newline ? newline - data : size;
        const qint64 take = end - at;
        // Which cap a line breaks first depends only on the bytes, not on how they came.
        const qint64 lineRoom = qint64(m_Limits.maxLine) - m_Line.size();
        // The 1 keeps room for the line feed. With a cap of 100, 60 bytes counted and 10 held, 29
        // more fit: 60 + 39 + 1 is exactly 100. The status line doesn't count towards this cap.
        const qint64 headerRoom = m_State == Headers
                                      ? qint64(m_Limits.maxHeaderBytes) - 1 - m_HeaderBytes - m_Line.size()
                                      : std::numeric_limits<qint64>::max();
        // The smaller room is the cap that breaks first; when they are equal, the line cap is
        // named.
        if (take > lineRoom || take > headerRoom)
            return fail(lineRoom <= headerRoom ? LineTooLong : HeadersTooLarge);
        m_Line.append(data + at, static_cast<int>(take));
        at = end;
        // The line is still incomplete; m_Line keeps its start for the next call.
        if (!newline)
            break;
        ++at; // the line feed
        if (m_State == Headers)
            m_HeaderBytes += m_Line.size() + 1;
        // m_Line is emptied before the line is handled, so the next one starts from nothing.
        const QByteArray line = m_Line;
        m_Line.clear();
        if (!takeLine(line))
            return false;
    }
    if (m_State == Body && at < size) {
        qint64 piece = size - at;
        // Up to the cap and the announced length the body is handed on, whatever the
        // pieces it came in; a byte past either fails the reading.
        const bool overCap = m_Limits.maxBody >= 0 && m_BodyBytes + piece > m_Limits.maxBody;
        const bool overLength = m_ContentLength >= 0 && m_BodyBytes + piece > m_ContentLength;
        if (overCap)
            piece = m_Limits.maxBody - m_BodyBytes;
        // With 10 bytes announced, 8 received and 5 arriving, the sink still gets 2 before the
        // reading fails with LongBody.
        if (overLength)
            piece = std::min(piece, m_ContentLength - m_BodyBytes);
        // Counted before the sink runs, so bodyBytes() includes a piece that the sink turned down.
        m_BodyBytes += piece;
        if (piece > 0 && sink && !sink(data + at, piece))
            return fail(SinkFailed);
        // When both limits are passed, the lower one is named, and the cap if they are equal.
        if (overCap && (!overLength || m_Limits.maxBody <= m_ContentLength))
            return fail(BodyTooLarge);
        if (overLength)
            return fail(LongBody);
    }
    return true;
}

bool HttpResponseReader::finish()
{
    if (m_State == Refused || m_State == Failed)
        return false;
    if (m_State != Body)
        return fail(EndedInHeaders);
    // Without an announced length, any end of the stream completes the body, even an empty one.
    if (m_ContentLength >= 0 && m_BodyBytes < m_ContentLength)
        return fail(ShortBody);
    return true;
}

QString HttpResponseReader::errorText() const
{
    switch (m_Error) {
    case NoError:
        return QString();
    case NotHttp:
        return QStringLiteral("The server's answer is not HTTP");
    case LineTooLong:
        return QStringLiteral("The server's answer holds a line longer than %1 bytes").arg(m_Limits.maxLine);
    case HeadersTooLarge:
        return QStringLiteral("The server's answer has more than %1 bytes of headers").arg(m_Limits.maxHeaderBytes);
    case BodyTooLarge:
        return QStringLiteral("The server's answer is larger than %1 bytes").arg(m_Limits.maxBody);
    case EndedInHeaders:
        return QStringLiteral("The server's answer ended before its headers did");
    case ShortBody:
        return QStringLiteral("The server's answer ended after %1 of %2 bytes").arg(m_BodyBytes).arg(m_ContentLength);
    case LongBody:
        return QStringLiteral("The server's answer is longer than the %1 bytes it announced").arg(m_ContentLength);
    case SinkFailed:
        return QStringLiteral("The received data could not be written");
    case ConflictingLength:
        return QStringLiteral("The server's answer announces two different lengths (%1 and %2 bytes)")
            .arg(m_ContentLength)
            .arg(m_OtherLength);
    }
    return QString();
}

} // namespace io
} // namespace vyr
