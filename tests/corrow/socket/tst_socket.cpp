/*
 * Tests the framed socket and its server over real loopback connections, with a raw peer on the
 * other end that sends chosen bytes or records what arrives. A message on the wire is the
 * command's length, the command, the payload's length and the payload. The data tables name the
 * variant of send or receive to call, and the test functions switch on it. Failures are judged by
 * the return value together with the captured log or errorString(). What the peer recorded may be
 * read only after its thread has been joined, which in turn needs the connection closed or the
 * peer released.
 */
#include "CapturedLog.h"
#include "FileSizeLimit.h"
#include "SocketTestSupport.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <thread>

using qel::io::network::Server;
using qel::io::network::Socket;
using testsupport::frame;
using testsupport::le32;
using testsupport::FramedConnection;
using testsupport::RawPeer;

namespace {

// Fills a buffer with bytes that depend on their position. The product alone repeats every 256
// bytes; the shifted index changes the sequence every 512 bytes, so byte 0 is 0 and byte 512 is 1.
// Neighbouring blocks therefore differ, and a misplaced or repeated piece shows up in a
// comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    return bytes;
}

// Choose the overload under test. The tables carry them as int, a type Qt Test can store in a
// column without a metatype declaration.
enum SendKind { Bare, Text, Bytes, Device };
enum ReceiveKind { IntoMemory, IntoDevice, HeaderOnly, BareExpected };

} // namespace

// Has no members on purpose: every test builds its own connection, so a stream left in the middle
// of a message cannot disturb the next test.
class tst_Socket : public QObject
{
    Q_OBJECT

private slots:
    void framesOnTheWire_data();
    void framesOnTheWire();
    void receivesEveryKindOfMessage();
    void hostilePeerEndsCleanly_data();
    void hostilePeerEndsCleanly();
    void surplusBytesStayUnread();
    void drippingPeerIsCutAtTheMessageDeadline_data();
    void drippingPeerIsCutAtTheMessageDeadline();
    void streamedPayloadMustHaveTheExpectedLength();
    void aFileWithoutRoomEndsTheReceiveWithTheReason();
    void aPeerThatClosesEndsTheWaitForAMessage_data();
    void aPeerThatClosesEndsTheWaitForAMessage();
    void abortEndsAWaitWithoutTouchingTheErrorString();
    void abortEndsAStreamedSend();
    void sendFromDeviceSendsExactlyTheAnnouncedBytes_data();
    void sendFromDeviceSendsExactlyTheAnnouncedBytes();
    void peerThatReadsNothingTimesOutTheSender();
    void connectFailures_data();
    void connectFailures();
    void serverHandsOutFramedSockets();
};

void tst_Socket::framesOnTheWire_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");

    // Reads as 04000000 for the length 4 in little-endian order, 41424344 for "ABCD" and 00000000
    // for the empty payload, whose length is sent all the same.
    QTest::newRow("bare command") << int(Bare) << "ABCD" << QByteArray() << QByteArray("040000004142434400000000");
    QTest::newRow("text payload in UTF-8") << int(Text) << "Cmd" << QByteArray("h\xc3\xa9")
                                           << QByteArray("03000000436d640300000068c3a9");
    // The command has 5 characters but 7 bytes in UTF-8, and the length must be 7. The literal is
    // split before the "e" because that letter would otherwise be read as part of the hex escape.
    QTest::newRow("non-ASCII command framed by its UTF-8 length")
        << int(Bare) << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e") << QByteArray()
        << QByteArray("070000004772c3b6c39f6500000000");
    // The size is given explicitly, as the constructor would otherwise stop at the leading zero
    // byte and yield an empty payload.
    QTest::newRow("byte payload") << int(Bytes) << "X" << QByteArray("\x00\x01\x02", 3)
                                  << QByteArray("010000005803000000000102");
    QTest::newRow("payload streamed from a device")
        << int(Device) << "File" << QByteArray("abcdef") << QByteArray("0400000046696c6506000000616263646566");
}

void tst_Socket::framesOnTheWire()
{
    QFETCH(int, kind);
    QFETCH(QString, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);

    FramedConnection connection;
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    const Socket::AbortFlag abort{false};
    QBuffer device(&payload);
    device.open(QIODevice::ReadOnly);
    switch (kind) {
    case Bare: QVERIFY(socket.sendCommand(command)); break;
    case Text: QVERIFY(socket.sendCommand(command, QString::fromUtf8(payload))); break;
    case Bytes: QVERIFY(socket.send(command, payload)); break;
    case Device: QVERIFY(socket.send(command, &device, quint32(payload.size()), abort)); break;
    }
    // The peer stays until it sees the connection close, so without this line join() would never
    // return.
    socket.disconnectFromHost();
    connection.peer->join();
    QCOMPARE(connection.peer->received().toHex(), wire);
}

void tst_Socket::receivesEveryKindOfMessage()
{
    // Three full chunks and a short one of 17 bytes, which makes the 4 progress signals expected
    // at the end.
    const QByteArray file = pattern(3 * int(Socket::ChunkSize) + 17);
    const QByteArray bytes = frame("Hello", QByteArray()) + frame("Text", "h\xc3\xa9") + frame("Bytes", QByteArray("\0\1", 2))
        + frame("Any", "xyz") + frame("File", file);
    // All five messages arrive as one stream, so each receive must take exactly its own bytes: one
    // byte too many or too few would spoil the next header. The peer closes after writing, and
    // what it sent must remain readable after that.
    FramedConnection connection(bytes, RawPeer::CloseAfterWrite);
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    const Socket::AbortFlag abort{false};

    QVERIFY(socket.receiveValidCommand(QStringLiteral("Hello"), abort));
    QString text;
    QVERIFY(socket.receiveValidCommand(QStringLiteral("Text"), text, abort));
    QCOMPARE(text, QString::fromUtf8("h\xc3\xa9"));
    QByteArray payload;
    QVERIFY(socket.receiveValidCommand(QStringLiteral("Bytes"), payload, abort));
    QCOMPARE(payload, QByteArray("\0\1", 2));
    QString command;
    quint32 length = 0;
    // Reads the header only. The payload stays in the stream, and receiveData() has to be called
    // with the length returned here before another message can be received.
    QVERIFY(socket.receiveCommand(command, length, abort));
    QCOMPARE(command, QStringLiteral("Any"));
    QCOMPARE(length, 3u);
    QVERIFY(socket.receiveData(text, length, abort));
    QCOMPARE(text, QStringLiteral("xyz"));

    QSignalSpy progress(&socket, &Socket::progress);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QVERIFY(socket.receive(QStringLiteral("File"), &target, abort));
    QVERIFY(target.data() == file);
    QCOMPARE(progress.count(), 4); // one per chunk
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

// The rows cover lengths that are refused, frames cut short by a close, peers that fall silent,
// and complete messages that are not the expected one. The column "close" tells whether the peer
// hangs up after its bytes, and "logged" is a part of the warning that must appear.
void tst_Socket::hostilePeerEndsCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("receive");
    QTest::addColumn<QString>("logged");

    const QString closed = QStringLiteral("closed");
    // The 300 ms are the time-outs set in the test function; the two must be changed together.
    const QString silent = QStringLiteral("No data from the peer for 300 ms");
    const QByteArray fileHeader = le32(4) + "File";

    // Nothing follows the length and the peer stays connected, so the refusal has to come from the
    // number alone. A receiver that tried to read on would log silence instead.
    QTest::newRow("command length of 4 GiB") << le32(0xffffffffu) << false << int(HeaderOnly)
                                             << "Refused a command of 4294967295 bytes";
    // One byte over the limit: 64 KiB are 65536 bytes.
    QTest::newRow("command length just over 64 KiB") << le32(65537) + "abc" << false << int(HeaderOnly)
                                                     << "Refused a command of 65537 bytes";
    QTest::newRow("payload of 4 GiB into memory") << fileHeader + le32(0xffffffffu) << false << int(IntoMemory)
                                                  << "Refused a payload of 4294967295 bytes";
    QTest::newRow("payload just over the memory cap")
        << fileHeader + le32(Socket::DefaultMaxPayloadSize + 1) + "abc" << false << int(IntoMemory)
        << QString("Refused a payload of %1 bytes").arg(Socket::DefaultMaxPayloadSize + 1);
    // The 209715200 bytes have to stay below the memory cap, otherwise the row would end in a
    // refusal. Here the receiver must start on the payload and then notice the close after 10
    // bytes.
    QTest::newRow("200 MiB announced, 10 bytes sent into memory")
        << fileHeader + le32(200u << 20) + "0123456789" << true << int(IntoMemory) << closed;
    QTest::newRow("200 MiB announced, 10 bytes sent into a device")
        << fileHeader + le32(200u << 20) + "0123456789" << true << int(IntoDevice) << closed;
    QTest::newRow("frame cut inside the command length") << QByteArray("\x04\x00", 2) << true << int(HeaderOnly)
                                                         << closed;
    QTest::newRow("frame cut inside the command") << le32(4) + "Fi" << true << int(HeaderOnly) << closed;
    QTest::newRow("frame cut inside the payload length") << fileHeader + QByteArray("\x05\x00", 2) << true
                                                         << int(HeaderOnly) << closed;
    QTest::newRow("connection closed before any byte") << QByteArray() << true << int(HeaderOnly) << closed;
    QTest::newRow("silent peer before a message") << QByteArray() << false << int(HeaderOnly) << silent;
    QTest::newRow("silent peer inside a header") << le32(4) + "Fi" << false << int(HeaderOnly) << silent;
    QTest::newRow("silent peer inside a payload") << fileHeader + le32(100) + "01234" << false << int(IntoMemory)
                                                  << silent;
    QTest::newRow("silent peer inside a streamed payload") << fileHeader + le32(100) + "01234" << false
                                                           << int(IntoDevice) << silent;
    QTest::newRow("payload where none is allowed") << frame("Hello", "surplus") << false << int(BareExpected)
                                                   << "Invalid payload length, must be zero";
    // The line break is expected as a question mark, so text from the peer cannot start a log line
    // of its own.
    QTest::newRow("other command, line breaks kept out of the log")
        << frame("Evil\ncommand", QByteArray()) << false << int(BareExpected)
        << "Invalid command received: Evil?command";
}

void tst_Socket::hostilePeerEndsCleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, close);
    QFETCH(int, receive);
    QFETCH(QString, logged);

    FramedConnection connection(bytes, close ? RawPeer::CloseAfterWrite : RawPeer::StayConnected);
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    socket.setMessageTimeout(300);
    socket.setStallTimeout(300);
    // A silent peer is also late for the message's deadline, which is about as long as the
    // stall time-out here; the lowest rate keeps that deadline out of these cases.
    socket.setMinimumRate(1);
    // Waits until the peer has written and hung up, so the receive starts on a connection that is
    // already ending. It still has to use the bytes that came before it reports the close.
    if (close)
        connection.peer->join();
    const Socket::AbortFlag abort{false};
    testsupport::CapturedLog log;
    // The peak never falls, so the difference taken at the end is how far this receive has pushed
    // it up. Where the peak is unknown both values are 0.
    const qint64 peakBefore = testsupport::peakResidentBytes();

    // Starts as true so that a row whose kind matches no case fails the check below.
    bool ok = true;
    switch (receive) {
    case IntoMemory: {
        QByteArray payload;
        ok = socket.receiveValidCommand(QStringLiteral("File"), payload, abort);
        // A failed receive hands out no partial payload, even in the rows where 5 or 10 bytes of
        // it had arrived.
        QVERIFY(payload.isEmpty());
        break;
    }
    case IntoDevice: {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        ok = socket.receive(QStringLiteral("File"), &target, abort);
        // A device, unlike the byte array, may have been given the part that came before the
        // failure; 10 is the most that a row using a device sends.
        QVERIFY(target.size() <= 10);
        break;
    }
    case HeaderOnly: {
        QString command;
        quint32 length = 0;
        ok = socket.receiveCommand(command, length, abort);
        break;
    }
    case BareExpected: ok = socket.receiveValidCommand(QStringLiteral("Hello"), abort); break;
    }

    QVERIFY(!ok);
    QVERIFY2(log.sink->contains(logged, qel::log::Warning), qPrintable(socket.errorString()));
    // Nothing the peer announced was allocated ahead of the bytes that came.
    QVERIFY(testsupport::peakResidentBytes() - peakBefore < 32 * 1048576);
}

void tst_Socket::surplusBytesStayUnread()
{
    FramedConnection connection(frame("File", "abcd") + "EXTRA", RawPeer::StayConnected);
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    const Socket::AbortFlag abort{false};
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QVERIFY(socket.receive(QStringLiteral("File"), &target, abort));
    QCOMPARE(target.data(), QByteArray("abcd"));
    // The bytes after the message are still there for the next receive.
    QByteArray rest = socket.readAll();
    // The surplus may arrive later than the message, so reading goes on until the 5 bytes of
    // "EXTRA" are there or nothing comes for a second.
    while (rest.size() < 5 && socket.waitForReadyRead(1000))
        rest += socket.readAll();
    QCOMPARE(rest, QByteArray("EXTRA"));
}

void tst_Socket::drippingPeerIsCutAtTheMessageDeadline_data()
{
    QTest::addColumn<int>("receive");
    QTest::newRow("into memory") << int(IntoMemory);
    QTest::newRow("into a device") << int(IntoDevice);
    QTest::newRow("inside the header") << int(HeaderOnly);
}

void tst_Socket::drippingPeerIsCutAtTheMessageDeadline()
{
    // One byte every 150 ms: never silent for the 1 s stall time-out, so only the
    // message's deadline (1 s plus its length at 1000 bytes a second) ends it, long
    // before the 16 s the whole message would take.
    QFETCH(int, receive);
    // For the header case the command itself has 100 bytes, so that the drip is still inside the
    // header when time runs out. That makes 4 + 100 + 4 = 108 bytes, against 4 + 4 + 4 + 100 = 112
    // for the file message.
    const QByteArray message = receive == HeaderOnly ? le32(100) + QByteArray(100, 'c') + le32(0)
                                                     : frame("File", QByteArray(100, 'x'));
    // Dripping starts at byte 0, so not even the first length field arrives in one piece.
    FramedConnection connection(message, RawPeer::StayConnected, 0, 150);
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    socket.setStallTimeout(1000);
    socket.setMinimumRate(1000);
    const Socket::AbortFlag abort{false};
    testsupport::CapturedLog log;
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QByteArray payload;
    QString command;
    quint32 length = 0;
    switch (receive) {
    case IntoMemory: ok = socket.receiveValidCommand(QStringLiteral("File"), payload, abort); break;
    case IntoDevice: ok = socket.receive(QStringLiteral("File"), &target, abort); break;
    default: ok = socket.receiveCommand(command, length, abort); break;
    }
    QVERIFY(!ok);
    QVERIFY2(log.sink->contains(QStringLiteral("The peer is too slow"), qel::log::Warning), qPrintable(socket.errorString()));
    // The limit lies well above the deadline, to allow for slow machines, and below the time of
    // the full drip: 108 bytes at 150 ms take 16.2 s.
    QVERIFY2(clock.elapsed() < 12000, qPrintable(QString::number(clock.elapsed())));
    connection.peer->finish();
}

void tst_Socket::streamedPayloadMustHaveTheExpectedLength()
{
    // A frame announcing 256 MiB where 100 bytes were agreed on is refused before a byte
    // of it reaches the device; the agreed length itself is taken.
    const QByteArray agreed(100, 'a');
    // Only 4096 bytes of the announced payload are really sent; they are there to be written by
    // mistake if the length is not checked first.
    FramedConnection connection(le32(4) + "File" + le32(256u << 20) + QByteArray(4096, 'x'), RawPeer::StayConnected);
    QVERIFY(connection.framed);
    const Socket::AbortFlag abort{false};
    testsupport::CapturedLog log;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // The last argument is the agreed length, here 100. The announced 256u << 20 is the 268435456
    // that appears in the warning.
    QVERIFY(!connection.framed->receive(QStringLiteral("File"), &target, abort, agreed.size()));
    QCOMPARE(target.size(), qint64(0));
    QVERIFY(log.sink->contains(QStringLiteral("Refused a payload of 268435456 bytes where 100 bytes were announced")));

    // Needs a connection of its own, since the stream of the first one stands in the middle of the
    // refused message.
    FramedConnection exact(frame("File", agreed), RawPeer::StayConnected);
    QVERIFY(exact.framed);
    QBuffer exactTarget;
    exactTarget.open(QIODevice::WriteOnly);
    QVERIFY(exact.framed->receive(QStringLiteral("File"), &exactTarget, abort, agreed.size()));
    QCOMPARE(exactTarget.data(), agreed);
}

void tst_Socket::aFileWithoutRoomEndsTheReceiveWithTheReason()
{
    // A received project goes into a file; a disk without room (here a file-size limit) ends
    // the receive, and the socket's error says why in the system's words.
    const QByteArray file = pattern(3 * int(Socket::ChunkSize));
    // The peer stays connected and sends everything, so neither a close nor silence can be the
    // cause of the failure.
    FramedConnection connection(frame("File", file), RawPeer::StayConnected);
    QVERIFY(connection.framed);
    const Socket::AbortFlag abort{false};
    QTemporaryFile target;
    QVERIFY(target.open());
    bool received = true;
    {
        // The file may take one chunk and 100 bytes of the three chunks sent, so the limit is met
        // in the middle of the payload. The block keeps the life of the limit object down to the
        // receive itself.
        const testsupport::FileSizeLimit room(Socket::ChunkSize + 100);
        received = connection.framed->receive(QStringLiteral("File"), &target, abort, file.size());
    }
    QVERIFY(!received);
    // This is the system's text for EFBIG, the error of a write beyond the file-size limit. It has
    // to get from the file to the socket's own error string.
    QVERIFY2(connection.framed->errorString().contains(QStringLiteral("File too large")),
             qPrintable(connection.framed->errorString()));
}

void tst_Socket::aPeerThatClosesEndsTheWaitForAMessage_data()
{
    QTest::addColumn<bool>("connecting");
    QTest::newRow("accepted socket") << false;
    QTest::newRow("connecting socket") << true;
}

void tst_Socket::aPeerThatClosesEndsTheWaitForAMessage()
{
    // No time-out at all: only noticing the close can end the wait (it used to spin until
    // the time-out, and without one for ever).
    QFETCH(bool, connecting);
    std::unique_ptr<Socket> socket;
    qel::io::network::Server server;
    std::unique_ptr<testsupport::RawPeer> peer;
    QTcpServer closing;
    if (connecting) {
        QVERIFY(closing.listen(QHostAddress::LocalHost));
        socket = std::make_unique<Socket>();
        QVERIFY(socket->connectToHostAndWait(QHostAddress::LocalHost, closing.serverPort()));
        QVERIFY(closing.waitForNewConnection(5000));
        // The accepted end is dropped at once by abort(), without a peer thread; the connecting
        // socket is then left with a closed connection before it starts to receive.
        std::unique_ptr<QTcpSocket> accepted(closing.nextPendingConnection());
        accepted->abort();
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        peer = std::make_unique<testsupport::RawPeer>(server.serverPort(), QByteArray(),
                                                      testsupport::RawPeer::CloseAfterWrite);
        QVERIFY(server.waitForNewConnection(5000));
        socket.reset(server.nextPendingSocket());
        // Makes sure the peer has hung up before the receive starts.
        peer->join();
    }
    // A value of -1 switches the time-out off. With both off, a close that goes unnoticed shows as
    // a test that hangs rather than as a failed comparison.
    socket->setMessageTimeout(-1);
    socket->setStallTimeout(-1);
    Socket::AbortFlag abort{false};
    QString command;
    quint32 length = 0;
    QVERIFY(!socket->receiveCommand(command, length, abort));
    QVERIFY2(socket->errorString().contains(QStringLiteral("closed")), qPrintable(socket->errorString()));
}

void tst_Socket::abortEndsAWaitWithoutTouchingTheErrorString()
{
    // The default peer sends nothing and stays connected, so only the flag can end the wait.
    FramedConnection connection;
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    const QString before = socket.errorString();
    Socket::AbortFlag abort{false};
    // Sets the flag from another thread after 200 ms, when the receive is already waiting, so the
    // wait itself has to look at the flag again and again.
    std::thread stopper([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = true;
    });
    QString command;
    quint32 length = 0;
    const bool ok = socket.receiveCommand(command, length, abort);
    // Comes before the checks because a failed QVERIFY returns from the function, and destroying a
    // std::thread that was not joined terminates the program. The thread also refers to the local
    // flag.
    stopper.join();
    QVERIFY(!ok);
    // An abort is the caller's own wish and not an error: the text stays as it was and the
    // connection stays open.
    QCOMPARE(socket.errorString(), before);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void tst_Socket::abortEndsAStreamedSend()
{
    FramedConnection connection;
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    QByteArray content = pattern(3 * int(Socket::ChunkSize));
    QBuffer device(&content);
    device.open(QIODevice::ReadOnly);
    const QString before = socket.errorString();
    // The flag is set before the call, so the send must give up before it reads from the device;
    // the position of 0 below proves that.
    const Socket::AbortFlag abort{true};
    QVERIFY(!socket.send(QStringLiteral("File"), &device, quint32(content.size()), abort));
    QCOMPARE(socket.errorString(), before);
    QCOMPARE(device.pos(), qint64(0));
}

// The column "held" is what the device contains and "announced" the length written into the
// header. An empty error text marks the row that must succeed.
void tst_Socket::sendFromDeviceSendsExactlyTheAnnouncedBytes_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("announced");
    QTest::addColumn<QString>("error");

    QTest::newRow("exactly as announced") << 6 << 6 << QString();
    QTest::newRow("fewer than announced") << 4 << 6 << "The device ended after 4 of the announced 6 bytes";
    QTest::newRow("more than announced") << 8 << 6 << "The device holds more than the announced 6 bytes";
    // The surplus byte lies right behind the last full chunk, so it is only found by looking
    // beyond the announced end.
    QTest::newRow("several chunks, one byte more")
        << int(2 * Socket::ChunkSize + 1) << int(2 * Socket::ChunkSize)
        << QString("The device holds more than the announced %1 bytes").arg(2 * Socket::ChunkSize);
}

void tst_Socket::sendFromDeviceSendsExactlyTheAnnouncedBytes()
{
    QFETCH(int, held);
    QFETCH(int, announced);
    QFETCH(QString, error);

    FramedConnection connection;
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    QByteArray content = pattern(held);
    QBuffer device(&content);
    device.open(QIODevice::ReadOnly);
    const Socket::AbortFlag abort{false};
    const bool ok = socket.send(QStringLiteral("File"), &device, quint32(announced), abort);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
        QCOMPARE(socket.errorString(), error);
    socket.disconnectFromHost();
    connection.peer->join();
    const QByteArray header = le32(4) + "File" + le32(quint32(announced));
    // The header has 4 + 4 + 4 = 12 bytes. With 4 held and 6 announced the peer gets 12 + 4 = 16
    // bytes; with 8 held it gets 12 + 6 = 18, so the surplus never reaches the wire even though
    // the send fails.
    QCOMPARE(connection.peer->received().size(), header.size() + qMin(held, announced));
    QVERIFY(connection.peer->received() == header + content.left(announced));
}

void tst_Socket::peerThatReadsNothingTimesOutTheSender()
{
    FramedConnection connection(QByteArray(), RawPeer::StayConnectedWithoutReading);
    QVERIFY(connection.framed);
    Socket &socket = *connection.framed;
    socket.setStallTimeout(300);
    testsupport::CapturedLog log;
    // 16 MiB are far more than the buffers on both ends take while the peer keeps a tiny window
    // and reads nothing, so the send stalls and the 300 ms run out.
    QVERIFY(!socket.send(QStringLiteral("Big"), QByteArray(16 << 20, 'x')));
    QVERIFY(log.sink->contains(QStringLiteral("The peer took no data for 300 ms"), qel::log::Warning));
}

void tst_Socket::connectFailures_data()
{
    QTest::addColumn<bool>("byName");
    QTest::newRow("host name that does not resolve") << true;
    QTest::newRow("port where nobody listens") << false;
}

void tst_Socket::connectFailures()
{
    QFETCH(bool, byName);
    // Finds a port without a listener: the system picks a free one, and closing the probe leaves
    // it unused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    Socket socket;
    // The top-level domain "invalid" is reserved and never resolves, so the port given with it
    // does not matter.
    const bool ok = byName ? socket.connectToHostAndWait(QStringLiteral("no-such-host.invalid"), 1)
                           : socket.connectToHostAndWait(QHostAddress(QHostAddress::LocalHost), closedPort);
    QVERIFY(!ok);
    QVERIFY(!socket.errorString().isEmpty());
}

void tst_Socket::serverHandsOutFramedSockets()
{
    Server server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, server.serverPort());
    second.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(first.waitForConnected(5000) && second.waitForConnected(5000));
    // Both clients can be connected before the server object knows of them, because the system
    // completes the handshake on its own. The server notices them in the event loop or in its wait
    // function.
    QTRY_VERIFY(server.hasPendingConnections() || server.waitForNewConnection(100));

    std::unique_ptr<Socket> framed(server.nextPendingSocket());
    QVERIFY(framed);
    // Without a parent the caller is the only owner, so the unique_ptr may delete the socket
    // without the server doing so as well.
    QVERIFY(!framed->parent());
    QCOMPARE(framed->state(), QAbstractSocket::ConnectedState);

    testsupport::CapturedLog log;
    // The second connection may have been taken in together with the first or may still be
    // waiting.
    if (!server.hasPendingConnections())
        QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> plain(server.nextPendingConnection());
    QVERIFY(plain);
    // The inherited method logs an error but still works, and what it returns is a framed socket
    // behind the plain pointer type.
    QVERIFY(qobject_cast<Socket *>(plain.get()));
    QVERIFY(log.sink->contains(QStringLiteral("Please don't call this method, use nextPendingSocket!"),
                               qel::log::Error));
    // Both connections have been handed out, and an empty queue gives null.
    QVERIFY(!server.nextPendingSocket());
}

QTEST_MAIN(tst_Socket)
#include "tst_socket.moc"
