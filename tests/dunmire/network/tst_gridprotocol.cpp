// The exchange's fixed forms: the frames of "GridJob" and "Bye" byte for byte, the point
// text (18 digits, read back bit for bit) and its checks, peer entries.

#include "corrow/socket/SocketTestSupport.h"

#include "dunmire/network/GridProtocol.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace protocol = qel::indentation::protocol;
using Vector4 = qel::math::Vector<double, 4>;

class TestGridProtocol : public QObject
{
    Q_OBJECT

private slots:
    void framesAreByteForByte()
    {
        // Goes through a real connection, so the bytes compared are those that reached the other
        // end.
        testsupport::FramedConnection connection;
        QVERIFY(connection.framed);
        QVERIFY(connection.framed->send(protocol::GridJobCommand, protocol::magicBytes()));
        QVERIFY(connection.framed->sendCommand(protocol::ByeCommand));
        // Closing ends the stream for the peer, so after the join its bytes are complete.
        connection.framed->close();
        connection.peer->join();
        // Lengths are 4 bytes, least significant first: 07000000 for the 7 letters of the command,
        // 08000000 for the 8 bytes of the magic.
        const QByteArray gridJob = QByteArray::fromHex("0700000047726964" "4a6f6208000000" "0100000000" "00feaf");
        // A command without a payload still carries its payload length, here four zero bytes.
        const QByteArray bye = QByteArray::fromHex("03000000427965" "00000000");
        QCOMPARE(connection.peer->received().toHex(), (gridJob + bye).toHex());
        QVERIFY(protocol::isMagic(QByteArray::fromHex("010000000000feaf")));
        QVERIFY(!protocol::isMagic(QByteArray::fromHex("020000000000feaf")));
        // The right 8 bytes followed by a ninth are refused: the length has to match, not just the
        // beginning.
        QVERIFY(!protocol::isMagic(QByteArray::fromHex("010000000000feaf00")));
    }

    void pointTextKeepsEveryBit_data()
    {
        QTest::addColumn<Vector4>("position");
        QTest::newRow("thirds") << Vector4(1.0 / 3.0, -2.0 / 3.0, 1e-300, 1.0);
        // The second component is the largest finite double; one digit rounded up would read back
        // as infinite.
        QTest::newRow("negative zero and large") << Vector4(-0.0, 1.7976931348623157e308, 0.1, 1.0);
        // The smallest positive double, and the next double after 3, which fewer than 17 digits
        // would turn into 3.
        QTest::newRow("denormal") << Vector4(4.9406564584124654e-324, 3.0000000000000004, -7.1, 0.0);
    }

    void pointTextKeepsEveryBit()
    {
        QFETCH(Vector4, position);
        const QString text = protocol::pointText(position, 17);
        QCOMPARE(text.split('|').size(), 5);
        QVERIFY(text.endsWith(QStringLiteral("|17")));
        protocol::Point point;
        QString error;
        // The limit of 20 lies above the 17 sent, so the count cannot be the reason for a refusal.
        QVERIFY2(protocol::parsePoint(text, 20, &point, &error), qPrintable(error));
        for (int i = 0; i < 4; ++i) // equal as the client compares (negative zero equals zero)
            QVERIFY2(point.position[i] == position[i], qPrintable(text));
        QCOMPARE(point.remaining, quint64(17));
        // With 18 significant digits 0.1 shows the error of its binary form, while whole numbers
        // are written without a decimal point or trailing zeros.
        QCOMPARE(protocol::pointText(Vector4(0.1, 0, 0, 1), 0),
                 QStringLiteral("0.100000000000000006|0|0|1|0"));
    }

    void pointChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("why");
        QTest::newRow("five parts") << "1|2|3|1|4" << true << "";
        QTest::newRow("empty parts read as 0") << "||3|1|0" << true << "";
        // Text that is no number is not an error, neither in a component nor in the count. What
        // gets refused is a wrong number of parts, a value that is not finite or a count that is
        // too large.
        QTest::newRow("no number reads as 0") << "x|2|3|1|y" << true << "";
        QTest::newRow("four parts") << "1|2|3|4" << false << "4 parts";
        QTest::newRow("six parts") << "1|2|3|4|5|6" << false << "6 parts";
        QTest::newRow("NaN") << "nan|2|3|1|0" << false << "component 1";
        QTest::newRow("infinite") << "1|2|-inf|1|0" << false << "component 3";
        // Doubles end near 1.8e308, so 1e400 counts as not finite. Components are numbered from 1
        // in the message.
        QTest::newRow("beyond double") << "1|2|3|1e400|0" << false << "component 4";
        QTest::newRow("remaining beyond the grid") << "1|2|3|1|11" << false << "remaining count of 11";
        // The test passes a limit of 10, which is itself still allowed; 11 in the row above is the
        // first count refused.
        QTest::newRow("remaining equal to the grid") << "1|2|3|1|10" << true << "";
    }

    void pointChecks()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, why);
        protocol::Point point;
        QString error;
        QCOMPARE(protocol::parsePoint(text, 10, &point, &error), accepted);
        QVERIFY2(error.contains(why), qPrintable(error));
        if (accepted)
            for (int i = 0; i < 4; ++i)
                QVERIFY(std::isfinite(point.position[i]));
    }

    void peerEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("host") << "lab-pc" << "lab-pc" << 65432;
        QTest::newRow("host and port") << "lab-pc:4000" << "lab-pc" << 4000;
        QTest::newRow("IPv4") << "192.168.1.7" << "192.168.1.7" << 65432;
        // Only the last colon separates the port, so the colons inside the address stay with the
        // host.
        QTest::newRow("IPv6 with port") << "fe80::1%eth0:4000" << "fe80::1%eth0" << 4000;
        // When the text after the colon is no valid port, or nothing stands before it, the whole
        // entry is kept as the host and gets the default port.
        QTest::newRow("no number after the colon") << "host:abc" << "host:abc" << 65432;
        QTest::newRow("port beyond 65535") << "host:70000" << "host:70000" << 65432;
        QTest::newRow("colon first") << ":4000" << ":4000" << 65432;
    }

    void peerEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, host);
        QFETCH(int, port);
        // 65432 is the default handed in here; rows that show this port are those whose entry
        // supplied none.
        const protocol::PeerAddress address = protocol::parsePeerEntry(entry, 65432);
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.port), port);
    }
};

QTEST_MAIN(TestGridProtocol)
#include "tst_gridprotocol.moc"
