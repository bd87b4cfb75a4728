// The response reader: the same answer in any split gives the same result; status line,
// Content-Length and the caps.

#include "vyr/io/HttpResponseReader.h"

#include <QtTest>

using vyr::io::HttpResponseReader;

namespace {

// Feeds fixed answers to the response reader and compares how it ends up. The function read cuts
// an answer into pieces, feeds them until one is refused, calls finish only if none was, and
// copies the reader's values into an Outcome. Each row of answers_data goes through it in several
// piece sizes, because a network read may end at any byte. The body cap and the parsing of single
// length values have tests of their own.
struct Outcome
{
    // Turns false when the reader refuses a piece. Then finished stays false too, since finish is
    // not called.
    bool fed = true;
    bool finished = false;
    HttpResponseReader::State state = HttpResponseReader::StatusLine;
    HttpResponseReader::Error error = HttpResponseReader::NoError;
    int status = 0;
    // -1 means that no usable length was given; 0 is a real length.
    qint64 length = -1;
    QByteArray body;
};

// The default limits are the reader's own. The piece size must be at least 1, or the loop would
// never move on.
Outcome read(const QByteArray &answer, int pieceSize, const HttpResponseReader::Limits &limits = {})
{
    HttpResponseReader reader(limits);
    Outcome outcome;
    // The last piece may be shorter, as mid stops at the end. An empty answer skips the loop, and
    // finish alone decides.
    for (int at = 0; at < answer.size() && outcome.fed; at += pieceSize) {
        const QByteArray piece = answer.mid(at, pieceSize);
        // The body can arrive in several calls, so it is appended. Returning true tells the reader
        // to go on.
        outcome.fed = reader.feed(piece.constData(), piece.size(), [&](const char *data, qint64 size) {
            outcome.body.append(data, int(size));
            return true;
        });
    }
    // Stands for the end of the connection. Only here can a body without a length count as
    // complete, or one with a length turn out too short.
    if (outcome.fed)
        outcome.finished = reader.finish();
    outcome.state = reader.state();
    outcome.error = reader.error();
    outcome.status = reader.status();
    outcome.length = reader.contentLength();
    return outcome;
}

} // namespace

class TestHttpResponseReader : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("200 with length") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true
                                         << int(HttpResponseReader::NoError) << 200 << qint64(5) << QByteArray("hello");
        // Blanks after the number are dropped, and the header name matches whatever its case.
        QTest::newRow("name in any case, value trimmed")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH:5   \r\n\r\nhello") << true
            << int(HttpResponseReader::NoError) << 200 << qint64(5) << QByteArray("hello");
        QTest::newRow("no space after the colon")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length:12\r\n\r\nhello world!") << true
            << int(HttpResponseReader::NoError) << 200 << qint64(12) << QByteArray("hello world!");
        QTest::newRow("without length: until the end") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nabc") << true
                                                       << int(HttpResponseReader::NoError) << 200 << qint64(-1)
                                                       << QByteArray("abc");
        // The whole value must be a number, so "5x" does not count as 5. The body is then read to
        // the end, as if no length had been sent.
        QTest::newRow("unreadable length is ignored")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nabc") << true << int(HttpResponseReader::NoError)
            << 200 << qint64(-1) << QByteArray("abc");
        // Repeated Content-Length: one value repeated counts once; two values are refused
        // before a body byte is handed on, whichever comes first.
        QTest::newRow("conflicting lengths, short then long")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Length: 1015\r\n\r\nabcdefg")
            << false << int(HttpResponseReader::ConflictingLength) << 200 << qint64(7) << QByteArray();
        // The length keeps the first value seen: 1015 here and 7 in the row before.
        QTest::newRow("conflicting lengths, long then short")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1015\r\ncontent-length: 7\r\n\r\nabcdefg")
            << false << int(HttpResponseReader::ConflictingLength) << 200 << qint64(1015) << QByteArray();
        // A list in one header is treated like repeated headers: 7 is taken and 1015 contradicts
        // it.
        QTest::newRow("conflicting lengths in one list")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 7, 1015\r\n\r\nabcdefg") << false
            << int(HttpResponseReader::ConflictingLength) << 200 << qint64(7) << QByteArray();
        QTest::newRow("the same length twice")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length:3\r\n\r\nabc") << true
            << int(HttpResponseReader::NoError) << 200 << qint64(3) << QByteArray("abc");
        QTest::newRow("the same length listed twice")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3, 3\r\n\r\nabc") << true
            << int(HttpResponseReader::NoError) << 200 << qint64(3) << QByteArray("abc");
        // The two announced bytes are still handed on and the third is the error, even when all
        // three come in one piece.
        QTest::newRow("body longer than announced")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabc") << false << int(HttpResponseReader::LongBody)
            << 200 << qint64(2) << QByteArray("ab");
        // A length of 0 must not be taken for a missing one, or the "x" would be accepted as body.
        QTest::newRow("announced empty, then a byte")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nx") << false << int(HttpResponseReader::LongBody)
            << 200 << qint64(0) << QByteArray();
        // Each piece is fine by itself; the missing seven bytes show only at the end.
        QTest::newRow("short body") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc") << false
                                    << int(HttpResponseReader::ShortBody) << 200 << qint64(10) << QByteArray("abc");
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 1\n\nz") << true
                                         << int(HttpResponseReader::NoError) << 200 << qint64(1) << QByteArray("z");
        // Not complete, and yet no error: the caller has to look at the status. The headers are
        // not read any more, so the length stays -1 although the answer holds a 9.
        QTest::newRow("404 ends after the status line")
            << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << false
            << int(HttpResponseReader::NoError) << 404 << qint64(-1) << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false << int(HttpResponseReader::NotHttp)
                                  << 0 << qint64(-1) << QByteArray();
        QTest::newRow("no status number") << QByteArray("HTTP/1.0 OK\r\n\r\n") << false
                                          << int(HttpResponseReader::NotHttp) << 0 << qint64(-1) << QByteArray();
        // The number does not fit into 32 bits. It has to be refused and not wrapped into some
        // other status.
        QTest::newRow("status far too long") << QByteArray("HTTP/1.0 2000000000000 OK\r\n\r\n") << false
                                             << int(HttpResponseReader::NotHttp) << 0 << qint64(-1) << QByteArray();
        // The status line was complete, so its 200 is kept although the headers were cut off.
        QTest::newRow("ends in the headers") << QByteArray("HTTP/1.0 200 OK\r\nContent-Le") << false
                                             << int(HttpResponseReader::EndedInHeaders) << 200 << qint64(-1)
                                             << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << int(HttpResponseReader::EndedInHeaders) << 0 << qint64(-1)
                               << QByteArray();
        // The line never ends, so the status stays 0 even though "200" has already arrived. In the
        // next row the status line is complete and the status is 200.
        QTest::newRow("endless status line") << QByteArray("HTTP/1.0 200 " + QByteArray(9000, 'x')) << false
                                             << int(HttpResponseReader::LineTooLong) << 0 << qint64(-1) << QByteArray();
        QTest::newRow("endless header line")
            << QByteArray("HTTP/1.0 200 OK\r\nX: " + QByteArray(9000, 'x')) << false
            << int(HttpResponseReader::LineTooLong) << 200 << qint64(-1) << QByteArray();
        QByteArray many = "HTTP/1.0 200 OK\r\n";
        // The lines are at most 16 bytes each, so none is too long by itself. Together they make
        // 78890 bytes, and no blank line ever ends them.
        for (int i = 0; i < 5000; ++i)
            many += "X-Header: " + QByteArray::number(i) + "\r\n";
        QTest::newRow("too many headers") << many << false << int(HttpResponseReader::HeadersTooLarge) << 200
                                          << qint64(-1) << QByteArray();
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, complete);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(qint64, length);
        QFETCH(QByteArray, body);
        // Whole, byte by byte and in odd pieces: the same result.
        for (int piece : {qMax(1, int(answer.size())), 1, 3, 7}) {
            // With size 1 every "\r\n" is split in two, and with 3 and 7 the end of one line and
            // the start of the next can share a piece.
            const Outcome outcome = read(answer, piece);
            QCOMPARE(outcome.finished, complete);
            QCOMPARE(int(outcome.error), error);
            QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.length, length);
            QCOMPARE(outcome.body, body);
        }
    }

    // A body of exactly maxBody bytes is allowed; the first byte more is the error.
    void bodyCap()
    {
        HttpResponseReader::Limits limits;
        limits.maxBody = 4;
        QCOMPARE(int(read("HTTP/1.0 200 OK\r\n\r\nabcd", 2, limits).error), int(HttpResponseReader::NoError));
        // The status line and the blank line take 19 bytes, so pieces of two bring "a" with the
        // last line feed, then "bc", then "de". The cap falls inside that last piece: "d" is still
        // handed on and "e" is not.
        const Outcome over = read("HTTP/1.0 200 OK\r\n\r\nabcde", 2, limits);
        QCOMPARE(int(over.error), int(HttpResponseReader::BodyTooLarge));
        QCOMPARE(over.body, QByteArray("abcd")); // nothing past the cap was handed on
    }

    void contentLengthValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("length");
        QTest::newRow("plain") << QByteArray("12") << qint64(12);
        QTest::newRow("blanks") << QByteArray(" \t12 ") << qint64(12);
        // Only digits count. A usual number parser would read this as 12.
        QTest::newRow("sign") << QByteArray("+12") << qint64(-1);
        // The expected -1 is the mark for an unusable value and not the number that was read.
        QTest::newRow("negative") << QByteArray("-1") << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        // Twenty-two digits are more than a qint64 can hold, so the value is refused and not
        // wrapped.
        QTest::newRow("huge") << QByteArray("9999999999999999999999") << qint64(-1);
        // Blanks are dropped at the ends only; joining the digits to 12 would invent a length.
        QTest::newRow("inner blank") << QByteArray("1 2") << qint64(-1);
    }

    void contentLengthValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, length);
        QCOMPARE(HttpResponseReader::parseContentLength(value), length);
    }
};

QTEST_MAIN(TestHttpResponseReader)
#include "tst_httpresponsereader.moc"
