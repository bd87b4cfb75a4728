// The peer's side of a shared run against scripted clients: a whole exchange computes the
// points sent and answers each with the job's XML, then clears the scene; hostile or broken
// exchanges end with their message, the busy flag free, the scene as it may be (cleared once
// the sent project was loaded) and memory flat; a scene holding a model is not replaced
// without its user's yes (nobody to answer here: Ignore).

#include "NetworkRunSupport.h"
#include "ScriptedPeer.h"
#include "CapturedLog.h"

#include "dunmire/network/GridClient.h"
#include "dunmire/network/GridProtocol.h"

#include "bench/ProcStatus.h"
#include "corrow/socket/Server.h"
#include "harrowby/commands/Save.h"
#include "harrowby/commands/TransferSupport.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "tests/Sanitized.h"
#include "tests/harrowby/ProjectTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace networkrun;
using qel::commands::indentation::GridClient;
using testsupport::frame;
namespace protocol = qel::indentation::protocol;

namespace {

/// Resident memory of this process in KiB.
qint64 residentKiB()
{
    // Yields 0 when the file cannot be opened or has no such line; if both readings of a test do
    // so, their difference is 0 too.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

/// One accepted connection served by a "gridclient" run, as the listener starts it.
struct Served
{
    // The server listens first, because the raw peer needs its port to connect. Each early return
    // leaves started false and future null, which the tests see as a failed check or a timeout.
    explicit Served(const QByteArray &bytes, testsupport::RawPeer::End end = testsupport::RawPeer::StayConnected)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return;
        peer = std::make_unique<testsupport::RawPeer>(server.serverPort(), bytes, end);
        if (!server.waitForNewConnection(10000))
            return;
        auto *client = new GridClient(server.nextPendingSocket());
        // Fetched before the command goes to the processor; from then on the tests follow the run
        // through this future and do not touch the client.
        future = client->getFuture();
        started = qel::main::CommandProcessor::getInstance()->processCommand(client, client->getExecutionMode());
    }
    // Any one of the end bits counts, so a run that failed or was cancelled has ended just as one
    // that succeeded; a null future reads as not ended.
    bool ended() const { return future && (future->getState() & qel::main::Future::EndBits); }

    // Members are destroyed in reverse order, so the raw peer goes before the server it is
    // connected to.
    qel::io::network::Server server;
    std::unique_ptr<testsupport::RawPeer> peer;
    qel::util::VyrPointer<qel::main::Future> future;
    bool started = false;
};

QByteArray magic()
{
    return frame("GridJob", protocol::magicBytes());
}

// The default is a fixed identifier that differs from the local one; a test that wants to be taken
// for this very instance passes the GridManager's own.
QByteArray uuid(const QString &text = QStringLiteral("{00000000-0000-0000-0000-000000000001}"))
{
    return frame("UUID", text.toUtf8());
}

// The text has the form x|y|z|w|remaining. Tests of good points build it with protocol::pointText,
// the others write it by hand so that it can break the rules.
QByteArray point(const QString &text)
{
    return frame("PointAndRemainingPointCount", text.toUtf8());
}

} // namespace

// The project and the two grids are made once in initTestCase and only read afterwards; each test
// joins them into the byte stream that its client sends.
class TestGridClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnSettings> m_Settings;
    QTemporaryDir m_Dir;
    // The bytes of a real project file holding the cube and the slab, sent as the "Project File"
    // payload.
    QByteArray m_Project;
    QByteArray m_Grid;
    // Short as XML, but it describes far more directions than a peer accepts.
    QByteArray m_HugeGrid;

    // The frames in the order the exchange expects them, up to the point where the grid is due.
    // Another moving name lets a test ask for an element that the project does not hold.
    QByteArray upToGrid(const QString &moving = QStringLiteral("cube")) const
    {
        return magic() + uuid() + frame("Project File", m_Project) + frame("Moving object name", moving.toUtf8())
               + frame("Static object name", "slab");
    }

    // Takes ownership: the grid is deleted on return, so callers pass a fresh one and must not use
    // it again.
    static QByteArray gridXml(Grid *grid)
    {
        const std::unique_ptr<Grid> owned(grid);
        return protocol::gridDocument(*grid);
    }

private slots:
    void initTestCase()
    {
        m_Settings = std::make_unique<OwnSettings>();
        startRuns();
        resetRuns();
        {
            // The models live only to the end of this block, so the project has to be saved and
            // read back inside it.
            CubeAndSlab models;
            const QString file = m_Dir.filePath(QStringLiteral("sent.qelproject"));
            QVERIFY(qel::commands::project::runSynchronously(new qel::commands::project::Save(file, false)));
            QFile project(file);
            QVERIFY(project.open(QIODevice::ReadOnly));
            m_Project = project.readAll();
        }
        cleanRuns();
        // Two positions, 0.95 and 0.5, with one direction and one angle. The points sent by the
        // tests and the limit on their remaining count refer to these two.
        m_Grid = gridXml(gridOf({0.95, 0.5}, {Vector4(1, 0, 0, 0)}, {0.0}));
        Grid *huge = gridOf({0.95}, {Vector4(1, 0, 0, 0)}, {0.0});
        // From -3 to 3 in steps of 1e-6 makes 6 / 1e-6 = 6,000,000 steps, although the grid itself
        // names one direction only.
        huge->getShieldInfo()->directionStepping = 1e-6;
        huge->getShieldInfo()->directionSteppingStart = -3.0;
        huge->getShieldInfo()->directionSteppingEnd = 3.0;
        m_HugeGrid = gridXml(huge);
    }
    // Qt Test calls init and cleanup around every data row as well, and cleanup also after a
    // failed check, so one broken exchange does not leave its scene to the next.
    void init() { resetRuns(); }
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    void aWholeExchangeAnswersEveryPointAndClearsTheScene()
    {
        QVERIFY(scene()->isClean());
        // Both points and the "Bye" arrive before the first answer is read, as from a sender
        // that keeps a second point with the peer: the later ones wait in the connection and
        // are answered in turn.
        const QByteArray bytes = upToGrid() + frame("Grid", m_Grid) + point(protocol::pointText(Vector4(0.95, 0, 0, 1), 1))
                                 + point(protocol::pointText(Vector4(0.5, 0, 0, 1), 0)) + frame("Bye", QByteArray());
        // Has to exist before the connection is served, or the "Incoming connection" line checked
        // below would be missed.
        testsupport::CapturedLog log;
        Served served(bytes);
        QVERIFY(served.started);
        // The QTRY macros keep the event loop running while they wait, which a plain blocking wait
        // would not do.
        QTRY_VERIFY_WITH_TIMEOUT(served.ended(), 120000);
        served.peer->join();
        const QList<peertest::Frame> frames = peertest::framesOf(served.peer->received());
        // framesOf drops a cut-off last frame, so a truncated second answer shows up here as a
        // single "Result". The exact list also proves that the "Bye" gets no answer.
        QCOMPARE(peertest::commandsOf(frames), (QStringList{QStringLiteral("Result"), QStringLiteral("Result")}));
        // Each answer is the job of the one point, computed on the loaded copy of the scene.
        for (const peertest::Frame &answer : frames) {
            QXmlStreamReader reader(answer.payload);
            QVERIFY(reader.readNextStartElement());
            QCOMPARE(reader.name().toString(), QStringLiteral("job"));
            QCOMPARE(reader.attributes().value(QStringLiteral("sceneelement_moving")).toString(), QStringLiteral("cube"));
        }
        QVERIFY(log.sink->contains(QStringLiteral("Incoming connection from: 127.0.0.1"), qel::log::Information));
        QVERIFY(scene()->isClean());
        QVERIFY(!GridClient::isBusy());
        checkEverythingGivenBack();
    }

    void brokenExchangesEndWithTheirMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("results");
        const QByteArray bye = frame("Bye", QByteArray());
        // Differs from the accepted magic in its first byte only, 02 instead of 01.
        const QByteArray wrongMagic = QByteArray::fromHex("020000000000feaf");
        QTest::newRow("bad magic") << frame("GridJob", wrongMagic) + uuid() << "Invalid magic/version received!" << 0;
        QTest::newRow("magic of 7 bytes") << frame("GridJob", protocol::magicBytes().left(7)) << "Invalid magic/version received!"
                                          << 0;
        // Announces 1 << 30 = 1073741824 bytes and sends none of them, so the refusal has to come
        // from the length alone, before any payload is awaited.
        QTest::newRow("identifier over 64 KiB") << magic() + testsupport::le32(4) + "UUID" + testsupport::le32(1u << 30)
                                                << "Refused a payload of 1073741824 bytes" << 0;
        QTest::newRow("unknown element") << upToGrid(QStringLiteral("nobody")) << "Moving object 'nobody' was not found."
                                         << 0;
        // Announces 300 << 20 = 314572800 bytes, of which 65536 really follow; the refusal must
        // not wait for the rest.
        QTest::newRow("grid over the socket's cap")
            << upToGrid() + testsupport::le32(4) + "Grid" + testsupport::le32(300u << 20) + QByteArray(65536, '<')
            << "Refused a payload of 314572800 bytes" << 0;
        QTest::newRow("grid over the limits") << upToGrid() + frame("Grid", m_HugeGrid) << "Could not load grid!" << 0;
        // Well-formed XML with the wrong root element; it ends with the same message as a grid
        // over the limits.
        QTest::newRow("not a grid") << upToGrid() + frame("Grid", "<job/>") << "Could not load grid!" << 0;
        // Once the grid is through, a "Bye" is a regular end even without a point, so no message
        // is expected. The next row sends it where an element name is due, and there it is an
        // error.
        QTest::newRow("early Bye") << upToGrid() + frame("Grid", m_Grid) + bye << "" << 0;
        QTest::newRow("Bye for the names") << magic() + uuid() + frame("Project File", m_Project) + bye
                                           << "Invalid command received: Bye" << 0;
        QTest::newRow("four parts") << upToGrid() + frame("Grid", m_Grid) + point("0.95|0|0|1")
                                    << "Invalid points received! a point of 4 parts" << 0;
        QTest::newRow("NaN") << upToGrid() + frame("Grid", m_Grid) + point("nan|0|0|1|0")
                             << "Invalid points received! component 1" << 0;
        // The grid has two positions, so 3 points cannot remain.
        QTest::newRow("remaining beyond the grid") << upToGrid() + frame("Grid", m_Grid) + point("0.95|0|0|1|3")
                                                   << "Invalid points received! a remaining count of 3" << 0;
        QTest::newRow("point over 1 KiB") << upToGrid() + frame("Grid", m_Grid) + point(QString(2000, '1'))
                                          << "Invalid points received! Refused a payload of 2000 bytes" << 0;
        // The first point is in order; the second grid frame arrives where only a point or "Bye"
        // may follow.
        QTest::newRow("another command for a point")
            << upToGrid() + frame("Grid", m_Grid) + point("0.95|0|0|1|1") + frame("Grid", m_Grid)
            << "Invalid command received!" << 1;
        QTest::newRow("not a project") << magic() + uuid() + frame("Project File", "not a project")
                                       << "Couldn't load the project" << 0;
        // Of the 40 bytes, 12 are the header (two lengths of 4 bytes and the 4 letters of "Grid"),
        // so the connection closes after 28 bytes of payload.
        QTest::newRow("half-sent frame") << upToGrid() + frame("Grid", m_Grid).left(40)
                                         << "The remote host closed the connection" << 0;
    }

    void brokenExchangesEndWithTheirMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        QFETCH(int, results);
        const qint64 before = residentKiB();
        testsupport::CapturedLog log;
        // The peer closes once its bytes are written, so an exchange that still waits for more
        // sees the end of the connection instead of hanging.
        Served served(bytes, testsupport::RawPeer::CloseAfterWrite);
        QVERIFY(served.started);
        QTRY_VERIFY_WITH_TIMEOUT(served.ended(), 120000);
        served.peer->join();
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged, qel::log::Warning), qPrintable(logged));
        QVERIFY(!GridClient::isBusy());
        QVERIFY(scene()->isClean()); // the sent project, once loaded, is gone again
        // Both readings are in KiB, so 64 * 1024 stands for 64 MiB.
        QVERIFY2(residentKiB() - before < 64 * 1024, qPrintable(QString::number(residentKiB() - before)));
        Q_UNUSED(results);
        checkEverythingGivenBack();
    }

    // A sent project of a few MiB whose collision folder the module cannot read, holding
    // two thousand MiB of zeros: the peer loads it without holding any of them.
    void aBombInAnUnreadFolderIsNotHeld()
    {
#if defined(QEL_TEST_SANITIZED)
        QSKIP("resident memory is not measured under a sanitizer");
#endif
        projecttest::ProjectEntries entries;
        QVERIFY(projecttest::readEntries(m_Dir.filePath(QStringLiteral("sent.qelproject")), entries));
        for (const QString &name : {QStringLiteral("collision/generalcollisiondata.bin"), QStringLiteral("collision/cube.qelcollision")}) {
            // Inserting at size - 1 keeps the project's last entry last: [a, z] becomes [a,
            // general, z] and then [a, general, cube, z].
            entries.order.insert(entries.order.size() - 1, name);
            entries.data.insert(name, "\x05\x01\x02 not what the module writes");
        }
        const QString file = m_Dir.filePath(QStringLiteral("bomb.qelproject"));
        // Each of the two entries unpacks to 1000 << 20 = 1,048,576,000 bytes.
        QVERIFY(projecttest::writeBomb(file, entries,
                                       {QStringLiteral("collision/zeros_1.bin"), QStringLiteral("collision/zeros_2.bin")},
                                       qint64(1000) << 20));
        QFile bombFile(file);
        QVERIFY(bombFile.open(QIODevice::ReadOnly));
        // Read before the first measurement, so the file's own bytes are part of the baseline and
        // not of the growth.
        const QByteArray bomb = bombFile.readAll();

        const qint64 before = bench::statusBytes("VmRSS");
        // Without the reset, VmHWM could still show a higher peak from an earlier test.
        bench::resetPeak();
        testsupport::CapturedLog log;
        // The "Bye" comes where the moving object's name is due. The exchange thus ends right
        // after loading the project, and the "Invalid command" line below proves that it got that
        // far.
        Served served(magic() + uuid() + frame("Project File", bomb) + frame("Bye", QByteArray()),
                      testsupport::RawPeer::CloseAfterWrite);
        QVERIFY(served.started);
        QTRY_VERIFY_WITH_TIMEOUT(served.ended(), 120000);
        served.peer->join();
        // The high-water mark also catches memory that was held for a moment during loading and
        // freed again, which a last look at VmRSS would miss.
        const qint64 peak = bench::statusBytes("VmHWM");
        qInfo("a sent project of %d bytes with 2 x 1000 MiB of zeros: resident %lld MiB before, peak %lld MiB", bomb.size(),
              before >> 20, peak >> 20);
        QVERIFY(log.sink->contains(QStringLiteral("The collision data of the project could not be read; it is left out"),
                                   qel::log::Error));
        QVERIFY(log.sink->contains(QStringLiteral("Invalid command received: Bye"), qel::log::Warning));
        QVERIFY(scene()->isClean());
        // These values are in bytes, unlike those of residentKiB, hence the additional factor of
        // 1024.
        QVERIFY2(peak - before < 64 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));
        checkEverythingGivenBack();
    }

    void ownIdentifierAndABusyPeerAreTurnedAway()
    {
        {
            testsupport::CapturedLog log;
            // Sends the identifier of the GridManager in this process, so the exchange looks like
            // one with itself.
            Served served(magic() + uuid(GridManager::getInstance()->getUuid()));
            QTRY_VERIFY_WITH_TIMEOUT(served.ended(), 60000);
            QVERIFY(log.sink->contains(QStringLiteral("Sending and receiving on the same instance is not supported."),
                                       qel::log::Notice));
        }
        // The first exchange waits for its identifier and holds the flag.
        Served first(magic());
        // The second client may start only once the first holds the flag; otherwise either of them
        // could be the one turned away.
        QTRY_VERIFY_WITH_TIMEOUT(GridClient::isBusy(), 30000);
        testsupport::CapturedLog log;
        Served second(magic() + uuid());
        QTRY_VERIFY_WITH_TIMEOUT(second.ended(), 60000);
        QVERIFY(log.sink->contains(QStringLiteral("A job is currentlly processed."), qel::log::Notice));
        // Turning the second client away must not disturb the exchange that holds the flag.
        QVERIFY(!first.ended());
        first.peer->finish(); // the first client goes: its exchange ends and frees the flag
        QTRY_VERIFY_WITH_TIMEOUT(first.ended(), 60000);
        QVERIFY(!GridClient::isBusy());
    }

    void aSceneHoldingAModelIsNotReplaced()
    {
        ElementHandle kept = add(QStringLiteral("kept"), collisiontest::cube(2));
        testsupport::CapturedLog log;
        Served served(upToGrid() + frame("Grid", m_Grid) + point("0.95|0|0|1|0"), testsupport::RawPeer::CloseAfterWrite);
        QTRY_VERIFY_WITH_TIMEOUT(served.ended(), 60000);
        QVERIFY(log.sink->contains(QStringLiteral("Scene is not clean, ignoring remote job!"), qel::log::Warning));
        // Compares the handle, so a model that was removed and loaded again under the same name
        // would not pass.
        QCOMPARE(scene()->getSceneElement(QStringLiteral("kept")), kept);
        QVERIFY(!scene()->getSceneElement(QStringLiteral("cube")));
        QVERIFY(!GridClient::isBusy());
    }
};

QTEST_MAIN(TestGridClient)
#include "tst_gridclient.moc"
