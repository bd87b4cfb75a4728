#pragma once

#include "quarrow/QuarrowExport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

namespace qel {
namespace diagram {
namespace report {

/// The bytes between the program and the process that runs a form's scripts
/// (scriptsandbox, the program "qelReportScript"): one request on the process's standard
/// input, its answer on its standard output.
///
/// Request: "QRSQ", then big-endian: budget (int32, milliseconds), the form's modified flag
/// (1 byte), the paint device's logical resolution (two int32, dots per metre; 0 without a
/// device), the locale's name and the form's report XML (each a uint32 length and UTF-8).
///
/// The form's data record stays in the program: the process asks for what its scripts
/// read with 'R' parts in its answer (a call byte, a big-endian uint32 object and the
/// call's argument), and the program answers each on the process's standard input with a
/// uint32 length and the result (RecordCall). Records and lists are numbered by the
/// program in the order the process first meets them; 0 is the form's record.
///
/// Answer: parts of a type byte, a big-endian uint32 length and the payload: 'L' a log
/// record (int32 level, uint16 category length, category, message; UTF-8), 'S' (empty, the
/// first part when there is one) the scripts start now: the budget counts from here, 'M' a message
/// of Qt's (the QtMsgType, 1 byte, and the text; what a script's print() writes), 'E' why the
/// request could not be run (UTF-8), 'F' the scripted form (the modified flag, 1 byte, and
/// the report XML), always the last part. The answer is outside input to the program: the
/// reader bounds every part and the whole, and gives a message for what it cannot read.
namespace scriptchannel {

/// Log records and messages the program passes on from one run; the rest are counted.
constexpr int MaxLogRecords = 1000;
/// The largest log part, bytes.
constexpr int MaxLogBytes = 16 * 1024;

/// What the process asks of the form's data record (DataRecord, DataRecords); the
/// argument and the result of each:
/// Count: none → uint32; Value: uint32 index → QVariant (QDataStream); FieldIndex: UTF-8
/// name → uint32; HasDetails: none → 1 byte; Details: none → uint32 list or NoObject;
/// HasNext, Next, Current (of a list): none → 1 byte, uint32 record or NoObject.
enum class RecordCall : quint8 { Count = 1, Value, FieldIndex, HasDetails, Details, HasNext, Next, Current };
constexpr quint32 NoObject = 0xFFFFFFFFu;
/// The largest argument of a record call, and the largest result, bytes.
constexpr int MaxRecordArgumentBytes = 4096;
constexpr int MaxRecordResultBytes = 16 << 20;

struct RecordQuestion
{
    RecordCall call = RecordCall::Count;
    quint32 object = 0;
    QByteArray argument;
};

struct Request
{
    int budgetMs = 0;
    bool modified = false;
    bool hasDataRecord = false;
    int dotsPerMetreX = 0;
    int dotsPerMetreY = 0;
    QString locale;
    QByteArray xml;
};

struct LogLine
{
    /// A message of Qt's (level is its QtMsgType) rather than a log record.
    bool qtMessage = false;
    int level = 0;
    QString category;
    QString message;
};

struct Answer
{
    QVector<LogLine> logs;
    /// Log parts past MaxLogRecords, not kept.
    int droppedLogs = 0;
    /// Set by an 'E' part.
    QString failure;
    /// Set by an 'S' part: the scripts started.
    bool started = false;
    bool hasForm = false;
    bool modified = false;
    QByteArray xml;
    /// Why the bytes are not a well-formed answer; empty when they are. A last part cut
    /// short is not well-formed.
    QString error;
};

QUARROW_EXPORT QByteArray encodeRequest(const Request &request);
/// Reads a request; false (with *error) for anything else. A request's last field is its
/// XML, a uint32 length and the bytes: the process reads exactly that far, since the
/// program's answers to record calls follow on the same input.
QUARROW_EXPORT bool decodeRequest(const QByteArray &bytes, Request *request, QString *error);
/// The largest request the process reads, bytes: a form of at most xml::MaxXmlBytes and
/// the rest.
QUARROW_EXPORT qint64 maxRequestBytes();

QUARROW_EXPORT QByteArray recordQuestionPart(const RecordQuestion &question);
/// The payload of an 'R' part; false for anything else.
QUARROW_EXPORT bool decodeRecordQuestion(const QByteArray &payload, RecordQuestion *question);
/// A uint32 length and the bytes: how the program answers a record call.
QUARROW_EXPORT QByteArray lengthPrefixed(const QByteArray &bytes);
QUARROW_EXPORT QByteArray logPart(int level, const QString &category, const QString &message);
QUARROW_EXPORT QByteArray messagePart(int type, const QString &message);
QUARROW_EXPORT QByteArray failurePart(const QString &why);
/// The 'S' part, sent right before the scripts run.
QUARROW_EXPORT QByteArray startedPart();
/// Whether the answer read so far begins with the 'S' part: the scripts started.
QUARROW_EXPORT bool scriptsStarted(const QByteArray &answerSoFar);
QUARROW_EXPORT QByteArray formPart(bool modified, const QByteArray &xml);

/// Walks the whole parts of an answer from *offset on: each 'R' part is taken out of
/// bytes and handed to ask; others are stepped over (*offset ends at the first part not
/// whole yet). False (with *error) for an 'R' part that is no record call.
QUARROW_EXPORT bool takeRecordQuestions(QByteArray *bytes, qint64 *offset,
                                        const std::function<void(const RecordQuestion &)> &ask, QString *error);

/// Reads an answer of at most maxFormBytes of form XML; never throws, never allocates more
/// than the bytes given.
QUARROW_EXPORT Answer decodeAnswer(const QByteArray &bytes, qint64 maxFormBytes);

} // namespace scriptchannel

} // namespace report
} // namespace diagram
} // namespace qel
