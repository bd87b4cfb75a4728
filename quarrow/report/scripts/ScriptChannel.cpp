/*
 * Encodes and decodes the bytes exchanged with the process that runs scripts, and leaves the
 * sending and receiving to its callers. A request is one block, which encodeRequest writes and
 * decodeRequest reads in the same field order. An answer is a row of parts, each built by part
 * from a type, a length and a payload. takeRecordQuestions has to take the 'R' parts out while the
 * answer arrives, because decodeAnswer accepts the other types alone.
 */
#include "quarrow/report/scripts/ScriptChannel.h"

#include "quarrow/report/xml/XmlFormat.h"

#include <QtEndian>

namespace qel {
namespace diagram {
namespace report {
namespace scriptchannel {

namespace {

const QByteArray RequestMagic = QByteArrayLiteral("QRSQ");
/// Locale names are short ("de_DE"); anything longer is no request of the program's.
constexpr int MaxLocaleBytes = 64;

void appendUInt32(QByteArray *bytes, quint32 value)
{
    char data[4];
    qToBigEndian(value, data);
    bytes->append(data, 4);
}

void appendText(QByteArray *bytes, const QByteArray &text)
{
    appendUInt32(bytes, quint32(text.size()));
    bytes->append(text);
}

// The header is 5 bytes, one for the type and four for the length; takeRecordQuestions and the 'S'
// check in decodeAnswer count on that size.
QByteArray part(char type, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.reserve(5 + payload.size());
    bytes.append(type);
    appendUInt32(&bytes, quint32(payload.size()));
    bytes.append(payload);
    return bytes;
}

/// The text as UTF-8, cut at a character so that it takes at most room bytes.
QByteArray utf8Within(QString text, int room)
{
    QByteArray bytes = text.toUtf8();
    while (bytes.size() > room) {
        // A UTF-16 unit takes at most 3 bytes in UTF-8, so a third of the excess never cuts too
        // much, and at least one unit goes each round. 10 ASCII bytes with room for 4 lose 2, then
        // 1 four times. Room must not be negative, or the loop would not end even with an empty
        // text.
        text.chop(qMax(1, int((bytes.size() - room) / 3)));
        bytes = text.toUtf8();
    }
    return bytes;
}

/// Reads forward through bytes it does not own; every read checks what is left first.
class Reader
{
public:
    // Keeps a reference, so the bytes must outlive the reader. A failed read of a number leaves
    // the position and the value as they were.
    explicit Reader(const QByteArray &bytes) : m_Bytes(bytes) {}
    qint64 left() const { return m_Bytes.size() - m_At; }
    bool uint32(quint32 *value)
    {
        if (left() < 4)
            return false;
        *value = qFromBigEndian<quint32>(m_Bytes.constData() + m_At);
        m_At += 4;
        return true;
    }
    bool uint16(quint16 *value)
    {
        if (left() < 2)
            return false;
        *value = qFromBigEndian<quint16>(m_Bytes.constData() + m_At);
        m_At += 2;
        return true;
    }
    bool byte(char *value)
    {
        if (left() < 1)
            return false;
        *value = m_Bytes.at(int(m_At++));
        return true;
    }
    bool bytes(qint64 count, QByteArray *value)
    {
        if (count < 0 || left() < count)
            return false;
        *value = m_Bytes.mid(int(m_At), int(count));
        m_At += count;
        return true;
    }
    bool text(qint64 maxBytes, QByteArray *value)
    {
        quint32 size = 0;
        // The limit is checked before the text is copied. On false the length may already be
        // consumed, so the caller has to give up on the whole input.
        return uint32(&size) && qint64(size) <= maxBytes && bytes(size, value);
    }

private:
    const QByteArray &m_Bytes;
    qint64 m_At = 0;
};

} // namespace

QByteArray encodeRequest(const Request &request)
{
    QByteArray bytes = RequestMagic;
    appendUInt32(&bytes, quint32(request.budgetMs));
    // Value 1 is the modified flag and value 2 the data record, so both together give 3;
    // decodeRequest tests the same bits.
    bytes.append(char((request.modified ? 1 : 0) | (request.hasDataRecord ? 2 : 0)));
    appendUInt32(&bytes, quint32(request.dotsPerMetreX));
    appendUInt32(&bytes, quint32(request.dotsPerMetreY));
    appendText(&bytes, request.locale.toUtf8().left(MaxLocaleBytes));
    appendText(&bytes, request.xml);
    return bytes;
}

qint64 maxRequestBytes()
{
    // The fields besides the XML and the locale's text take 4 + 4 + 1 + 4 + 4 + 4 + 4 = 25 bytes,
    // within the 64 allowed here.
    return xml::MaxXmlBytes + 64 + MaxLocaleBytes;
}

bool decodeRequest(const QByteArray &bytes, Request *request, QString *error)
{
    Reader reader(bytes);
    QByteArray magic;
    quint32 budget = 0;
    char modified = 0;
    quint32 x = 0;
    quint32 y = 0;
    QByteArray locale;
    // The reads stop at the first that fails and must keep the order of encodeRequest; bytes left
    // over refuse the request too. The XML goes straight into the request, so it may be set
    // although the result is false, while the other fields are untouched then.
    if (!reader.bytes(RequestMagic.size(), &magic) || magic != RequestMagic || !reader.uint32(&budget) ||
        !reader.byte(&modified) || !reader.uint32(&x) || !reader.uint32(&y) || !reader.text(MaxLocaleBytes, &locale) ||
        !reader.text(xml::MaxXmlBytes, &request->xml) || reader.left() != 0) {
        *error = QStringLiteral("the request is not one of the program's");
        return false;
    }
    // Brings the unsigned value into int's range: 4294967295 becomes 2147483647, not -1.
    request->budgetMs = int(qMin<quint32>(budget, quint32(std::numeric_limits<int>::max())));
    request->modified = (modified & 1) != 0;
    request->hasDataRecord = (modified & 2) != 0;
    request->dotsPerMetreX = int(qMin<quint32>(x, 1000000u));
    request->dotsPerMetreY = int(qMin<quint32>(y, 1000000u));
    request->locale = QString::fromUtf8(locale);
    return true;
}

QByteArray recordQuestionPart(const RecordQuestion &question)
{
    QByteArray payload;
    payload.append(char(question.call));
    appendUInt32(&payload, question.object);
    payload.append(question.argument.left(MaxRecordArgumentBytes));
    return part('R', payload);
}

bool decodeRecordQuestion(const QByteArray &payload, RecordQuestion *question)
{
    Reader reader(payload);
    char call = 0;
    if (!reader.byte(&call) || !reader.uint32(&question->object) || reader.left() > MaxRecordArgumentBytes)
        return false;
    // The calls are numbered without gaps from 1 to 8, so a range check is enough before the cast.
    // A call added after Current has to replace it here.
    if (quint8(call) < quint8(RecordCall::Count) || quint8(call) > quint8(RecordCall::Current))
        return false;
    question->call = RecordCall(quint8(call));
    reader.bytes(reader.left(), &question->argument);
    return true;
}

QByteArray lengthPrefixed(const QByteArray &bytes)
{
    QByteArray result;
    appendUInt32(&result, quint32(bytes.size()));
    result.append(bytes);
    return result;
}

QByteArray logPart(int level, const QString &category, const QString &message)
{
    // With the category cut to 255 bytes, the fields before the message take at most 4 + 2 + 255 =
    // 261 bytes. The message gets the rest of MaxLogBytes, the most decodeAnswer takes.
    const QByteArray categoryBytes = category.toUtf8().left(255);
    QByteArray payload;
    appendUInt32(&payload, quint32(level));
    char size[2];
    qToBigEndian(quint16(categoryBytes.size()), size);
    payload.append(size, 2);
    payload.append(categoryBytes);
    payload.append(utf8Within(message, MaxLogBytes - payload.size()));
    return part('L', payload);
}

QByteArray messagePart(int type, const QString &message)
{
    QByteArray payload(1, char(qBound(0, type, 255)));
    payload.append(utf8Within(message, MaxLogBytes - 1));
    return part('M', payload);
}

QByteArray failurePart(const QString &why)
{
    // 4096 UTF-16 units take at most 3 bytes each, 12288 in all, which is within MaxLogBytes.
    return part('E', why.left(MaxLogBytes / 4).toUtf8());
}

QByteArray startedPart()
{
    return part('S', QByteArray());
}

bool scriptsStarted(const QByteArray &answerSoFar)
{
    return answerSoFar.startsWith(startedPart());
}

QByteArray formPart(bool modified, const QByteArray &xml)
{
    QByteArray payload;
    payload.reserve(1 + xml.size());
    payload.append(char(modified ? 1 : 0));
    payload.append(xml);
    return part('F', payload);
}

bool takeRecordQuestions(QByteArray *bytes, qint64 *offset, const std::function<void(const RecordQuestion &)> &ask,
                         QString *error)
{
    while (bytes->size() - *offset >= 5) {
        const char type = bytes->at(int(*offset));
        const quint32 size = qFromBigEndian<quint32>(bytes->constData() + *offset + 1);
        // Refused from the header alone, so an overlong question need not be collected first.
        if (type == 'R' && size > quint32(MaxRecordArgumentBytes + 5)) {
            *error = QStringLiteral("a record call is longer than %1 bytes").arg(MaxRecordArgumentBytes + 5);
            return false;
        }
        // The part is still arriving: offset stays on its header, and a later call with more bytes
        // starts there.
        if (bytes->size() - *offset - 5 < qint64(size))
            return true;
        if (type != 'R') {
            *offset += 5 + qint64(size);
            continue;
        }
        RecordQuestion question;
        if (!decodeRecordQuestion(bytes->mid(int(*offset) + 5, int(size)), &question)) {
            *error = QStringLiteral("a record call is malformed");
            return false;
        }
        // Taken out before ask runs, so bytes and offset already agree on the next part. With only
        // an 'S' part before it, offset stays 5 and whatever follows the question moves up to 5.
        bytes->remove(int(*offset), 5 + int(size));
        ask(question);
    }
    return true;
}

Answer decodeAnswer(const QByteArray &bytes, qint64 maxFormBytes)
{
    Answer answer;
    Reader reader(bytes);
    while (reader.left() > 0) {
        char type = 0;
        quint32 size = 0;
        // The reads of whole payloads below rely on this check: the size is known to fit, so their
        // results are not tested.
        if (!reader.byte(&type) || !reader.uint32(&size) || reader.left() < qint64(size)) {
            answer.error = QStringLiteral("its last part is cut short");
            return answer;
        }
        if (answer.hasForm) {
            answer.error = QStringLiteral("it goes on after the form");
            return answer;
        }
        switch (type) {
        case 'L': {
            if (size > quint32(MaxLogBytes)) {
                answer.error = QStringLiteral("a log record is longer than %1 bytes").arg(MaxLogBytes);
                return answer;
            }
            QByteArray payload;
            reader.bytes(size, &payload);
            // A reader of its own keeps the category from reaching into the next part.
            Reader record(payload);
            quint32 level = 0;
            quint16 categorySize = 0;
            QByteArray category;
            if (!record.uint32(&level) || !record.uint16(&categorySize) || !record.bytes(categorySize, &category)) {
                answer.error = QStringLiteral("a log record is malformed");
                return answer;
            }
            // The payload is already read, so a dropped record is only counted and the next part
            // follows.
            if (answer.logs.size() >= MaxLogRecords) {
                ++answer.droppedLogs;
                break;
            }
            QByteArray message;
            record.bytes(record.left(), &message);
            answer.logs.push_back({false, int(level), QString::fromUtf8(category), QString::fromUtf8(message)});
            break;
        }
        case 'M': {
            if (size < 1 || size > quint32(MaxLogBytes)) {
                answer.error = QStringLiteral("a message is empty or longer than %1 bytes").arg(MaxLogBytes);
                return answer;
            }
            QByteArray payload;
            reader.bytes(size, &payload);
            if (answer.logs.size() >= MaxLogRecords) {
                ++answer.droppedLogs;
                break;
            }
            LogLine line;
            line.qtMessage = true;
            line.level = quint8(payload.at(0));
            line.message = QString::fromUtf8(payload.mid(1));
            answer.logs.push_back(line);
            break;
        }
        // Only behind the very first header do the bytes left plus 5 make up the whole: a lone 'S'
        // part has 0 + 5 = 5.
        case 'S':
            // First and empty, or it is not the process's.
            if (size != 0 || reader.left() + 5 != qint64(bytes.size())) {
                answer.error = QStringLiteral("it tells of its scripts' start elsewhere than first");
                return answer;
            }
            answer.started = true;
            break;
        case 'E': {
            if (size > quint32(MaxLogBytes)) {
                answer.error = QStringLiteral("its failure is longer than %1 bytes").arg(MaxLogBytes);
                return answer;
            }
            QByteArray payload;
            reader.bytes(size, &payload);
            answer.failure = QString::fromUtf8(payload);
            break;
        }
        case 'F': {
            // The flag byte is not counted: with maxFormBytes 100 a size of 101 still passes.
            if (size < 1 || qint64(size) - 1 > maxFormBytes) {
                answer.error = size < 1 ? QStringLiteral("its form is empty")
                                        : QStringLiteral("its form is larger than %1 bytes").arg(maxFormBytes);
                return answer;
            }
            char modified = 0;
            reader.byte(&modified);
            reader.bytes(qint64(size) - 1, &answer.xml);
            answer.modified = modified != 0;
            answer.hasForm = true;
            break;
        }
        default:
            answer.error = QStringLiteral("it holds a part of unknown type %1").arg(int(quint8(type)));
            return answer;
        }
    }
    return answer;
}

} // namespace scriptchannel
} // namespace report
} // namespace diagram
} // namespace qel
