// The client side of a shared run against scripted peers (the local worker switched off,
// so the peer alone takes positions): a good peer's results land on the local grid's
// vectors; a peer that cannot be reached, fails, stays silent, sends too much or returns
// a fabricated result gives its position back and is dropped, and the run still ends
// with everything given back. The checks a returned job must pass, case by case.

#include "NetworkRunSupport.h"
#include "ScriptedPeer.h"
#include "CapturedLog.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/jobs/ReturnedJobCheck.h"
#include "dunmire/network/GridProtocol.h"

#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace networkrun;
using peertest::ScriptedPeer;
namespace protocol = qel::indentation::protocol;

namespace {

// The two directions of newJob's grid, in this order: PlusX gets index 0 and MinusY index 1. The
// index pairs handed to returnedJob and the expected directionIndex rely on it.
const Vector4 PlusX(1, 0, 0, 0);
const Vector4 MinusY(0, -1, 0, 0);

/// Counts the events of one id while it lives.
struct EventCounter
{
    // The object itself is the key of the registration, so the destructor can take the handler out
    // again. The lambda holds this, so it must not stay registered longer than the counter lives.
    explicit EventCounter(qel::events::EventId id)
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            id, qel::main::EventFunction([this](qel::main::Event *) { ++count; }), this);
    }
    ~EventCounter() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    // Atomic, so that the count holds whichever thread triggers the event.
    std::atomic<int> count{0};
};

/// Qt's own warnings while it lives (the socket engine's among them).
struct QtWarnings
{
    // Static because a Qt message handler is a plain function without a pointer to an object: the
    // handler and the instance meet in this list.
    static QStringList &texts()
    {
        static QStringList kept;
        return kept;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    // Debug and info texts are dropped; warnings and worse are kept and not passed on to the
    // previous handler.
    static void keep(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        // Qt may call the handler from any thread that logs, hence the lock here and in all().
        std::lock_guard<std::mutex> lock(mutex());
        texts() << text;
    }
    QtWarnings() : previous(qInstallMessageHandler(&QtWarnings::keep)) { texts().clear(); }
    // Puts back the handler found at construction, so two of these objects must end in the reverse
    // order of their creation.
    ~QtWarnings() { qInstallMessageHandler(previous); }
    QStringList all() const
    {
        // Returns a copy made under the lock, which the caller can filter while further messages
        // arrive.
        std::lock_guard<std::mutex> lock(mutex());
        return texts();
    }
    QtMessageHandler previous;
};

/// The console as the program shows it: log records of warning level and above reach it.
struct ConsoleShowingLog
{
    // Members are initialised in the order of their declaration, id before from: the sink is added
    // first, then the console's lines are counted. With 7 lines there at that moment, added()
    // starts at the eighth.
    ConsoleShowingLog()
        : id(qel::log::Logger::getInstance()->addSink(std::make_unique<qel::main::ConsoleLogSink>(), qel::log::Warning)),
          from(lines().size())
    {
    }
    ~ConsoleShowingLog() { qel::log::Logger::getInstance()->removeSink(id); }
    static QStringList lines() { return qel::main::Overseer::getInstance()->getOutputConsole()->getLines(); }
    QStringList added() const { return lines().mid(from); }
    int id;
    int from;
};

// QDir::tempPath() follows TMPDIR, which initTestCase points at this test's own folder. entryList
// sorts by name, so two snapshots can be compared as lists.
QStringList temporaryProjects()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("qel_tmp_*.qelproject.tmp")});
}

// What a peer receives before its first point, in the order of sending. It comes once per
// connection; the points follow on the same one.
const QStringList Handshake{QStringLiteral("GridJob"),          QStringLiteral("UUID"),
                            QStringLiteral("Project File"),     QStringLiteral("Moving object name"),
                            QStringLiteral("Static object name"), QStringLiteral("Grid")};

// Unreachable has no scripted peer at all, and ClosedAtOnce is set through the peer's constructor.
// The others are chosen in the reply function; the last three start from a well-formed result at
// the right position and falsify one detail.
enum Behaviour {
    Unreachable,
    ClosedAtOnce,
    Fabricated,
    Silent,
    DisconnectAfterPoint,
    OversizedResult,
    FaceOutsideMesh,
    CountedOnAnotherMesh,
    MovedPlacement
};

} // namespace

// QTest::addColumn and QFETCH need the enum as a meta type. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Behaviour)

class TestRemoteGridWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnSettings> m_Settings;
    // A temporary folder of this test's own: the temporary projects it counts are its
    // runs' alone, not those of other tests running at the same time.
    QTemporaryDir m_TempDir;

    /// The job of three positions (thirds, so that only all 17 digits find them again),
    /// two directions, two self angles.
    GridJob *newJob(const CubeAndSlab &models)
    {
        // The first position is 0.950333..., whose digits do not end: a shortened text would read
        // back as another double and no longer match the grid. At one position there are 2
        // directions x 2 self angles = 4 placements, the number that the five results of
        // returnedJobChecks exceed.
        Grid *grid = gridOf({0.95 + 1.0 / 3.0e3, 0.96 + 2.0 / 3.0e3, 0.97 + 1.0 / 7.0e3}, {PlusX, MinusY}, {0.0, 0.25});
        return new GridJob(models.cube, models.slab, grid);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_TempDir.isValid());
        // Set before the runs start, so that their temporary projects land in the private folder.
        qputenv("TMPDIR", QFile::encodeName(m_TempDir.path()));
        m_Settings = std::make_unique<OwnSettings>();
        startRuns();
        // With the local worker on, how many positions the peer gets would depend on timing, and
        // the exact counts below could not be checked. The switch is static, so cleanupTestCase
        // turns it on again.
        GridManager::setLocalWorkerEnabled(false);
    }
    void init() { resetRuns(); }
    // QtTest calls this after each test and data row, also after a failed check, so a short wait
    // or a peer list set by one case does not reach the next.
    void cleanup()
    {
        GridManager::setMinimumResultWaitMs(0);
        usePeers({});
        cleanRuns();
    }
    void cleanupTestCase()
    {
        GridManager::setLocalWorkerEnabled(true);
        stopRuns();
    }

    // Prepares one answer per position, lets the peer look them up, and then checks the exchange
    // as the peer saw it, the results in the local job, and that nothing is left behind.
    void aGoodPeersResultsLandOnTheLocalGrid()
    {
        CubeAndSlab models;
        GridJob *job = newJob(models);
        // Answers every point with a result at that point, for direction 1 and angle 0.25,
        // built on a copy of the grid (other vectors, the same values).
        std::map<QString, QByteArray> answers;
        const std::size_t total = job->getGrid()->getPositions()->size();
        for (std::size_t i = 0; i < total; ++i) {
            const Vector4 position = *(*job->getGrid()->getPositions())[i];
            std::unique_ptr<GridJob> returned(returnedJob(*job, position, {{1, 0.25}}));
            // A point's text is the four coordinates and the count still waiting, separated by
            // '|'. Sections 0 to 3 leave the count out, so the key fits whatever count the client
            // sends along.
            answers[protocol::pointText(position, 0).section(QLatin1Char('|'), 0, 3)] =
                testsupport::frame("Result", xmlOf(*returned));
        }
        ScriptedPeer peer([&answers](const QString &point, int) {
            // at() throws for an unknown key: a position that did not arrive with exactly the
            // digits of pointText finds no answer here.
            return ScriptedPeer::Reply{ScriptedPeer::Write, answers.at(point.section(QLatin1Char('|'), 0, 3))};
        });
        usePeers({peer.entry()});
        // Taken before the run; the comparison at the end shows that the project written for the
        // peer was removed.
        const QStringList before = temporaryProjects();
        EventCounter finished(qel::events::indentation::POSITION_CALCULATION_FINISHED);
        std::atomic<bool> abort{false};
        GridManager::getInstance()->startJob(job, &abort, false, true, false);
        // The peer's records are read after its thread has ended, so that the closing command is
        // among them.
        peer.join();

        // One handshake, three points and one goodbye: the connection is kept for the whole run
        // and not opened anew per position.
        const QStringList expected = Handshake + QStringList{protocol::PointCommand, protocol::PointCommand,
                                                             protocol::PointCommand, protocol::ByeCommand};
        QCOMPARE(peer.commands(), expected);
        const QStringList points = peer.points();
        QCOMPARE(points.size(), 3);
        // With three positions the counts sent are 2, 1 and 0.
        for (int i = 0; i < 3; ++i) // the count still waiting after each take
            QVERIFY2(points[i].endsWith(QStringLiteral("|%1").arg(2 - i)), qPrintable(points[i]));
        QCOMPARE(finished.count.load(), 3);
        QCOMPARE(job->getResults().size(), std::size_t(3));
        const Grid::VectorList &positions = *job->getGrid()->getPositions();
        std::set<Vector4 *> found;
        for (const GridJob::GridResultEntry *entry : job->getResults()) {
            // Compares pointers, not values: the entry has to refer to the local grid's own
            // vector, since those of the returned job belong to another grid.
            QVERIFY(std::find(positions.begin(), positions.end(), entry->position) != positions.end());
            QCOMPARE(entry->direction, (*job->getGrid()->getRotations())[1]);
            QCOMPARE(entry->directionIndex, quint64(1));
            // Checked before the index is used on the next line; a failed QVERIFY leaves the test.
            QVERIFY(entry->positionIndex < 3);
            QCOMPARE(entry->position, positions[entry->positionIndex]);
            QCOMPARE(entry->selfAngle, 0.25);
            found.insert(entry->position);
        }
        // Three different pointers: no position was entered twice in place of another.
        QCOMPARE(found.size(), std::size_t(3));
        checkEverythingGivenBack();
        QCOMPARE(temporaryProjects(), before); // the peers' project is gone with the run
    }

    // Columns: what the peer does, a text that a log record of warning level has to contain, and
    // the number of positions reported as given back.
    void aFailingPeerGivesItsPositionBack_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<QString>("logged");
        // Positions the peer held when it failed: two, the one whose result was awaited and
        // the one sent ahead; every one goes back.
        QTest::addColumn<int>("taken");
        QTest::newRow("unreachable") << Unreachable << "Connection refused" << 0;
        // Its first sends may still go into the system's buffers: it fails at once or after
        // taking one or two positions (-1: any of these).
        QTest::newRow("closed at once") << ClosedAtOnce << "127.0.0.1:" << -1;
        QTest::newRow("fabricated result") << Fabricated << "Could not find local position vector" << 2;
        QTest::newRow("silent, short time-out") << Silent << "127.0.0.1:" << 2;
        QTest::newRow("disconnects after taking a position") << DisconnectAfterPoint << "127.0.0.1:" << 2;
        // 2147483647 is 0x7fffffff, the length that the peer announces for its payload in the test
        // below.
        QTest::newRow("result over the cap") << OversizedResult << "Refused a payload of 2147483647 bytes" << 2;
        // Well-formed jobs for the position sent that lie: a contact face outside the mesh,
        // a face list counted on a mesh of another size, the placement moved.
        QTest::newRow("a face outside the mesh") << FaceOutsideMesh
                                                 << "The returned job is refused: Index 4000000000 exceeds size of" << 2;
        // 4000 is the modelCount that the test writes into the XML in place of the real one.
        QTest::newRow("counted on another mesh") << CountedOnAnotherMesh
                                                 << "The returned job is refused: The faces were counted on a mesh of 4000"
                                                 << 2;
        QTest::newRow("placed elsewhere") << MovedPlacement
                                          << "places the elements elsewhere than its position, direction and self angle do"
                                          << 2;
    }

    // Runs one job against one misbehaving peer. As the local worker is off, nobody else computes
    // the positions given back: the job must end without results and with nothing still held.
    void aFailingPeerGivesItsPositionBack()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(QString, logged);
        QFETCH(int, taken);
        CubeAndSlab models;
        GridJob *job = newJob(models);
        // The grid's last position. The client sends the first one first, so a result for this one
        // does not answer the question asked.
        const Vector4 other = *job->getGrid()->getPositions()->back();
        // At another position than the one sent (the first), or at that one and lying.
        QByteArray fabricated =
            testsupport::frame("Result", xmlOf(*std::unique_ptr<GridJob>(returnedJob(*job, other, {{0, 0.0}}))));
        // These three use the position really sent, so that the check of the position passes and
        // the falsified detail is what gets the job refused.
        if (behaviour == FaceOutsideMesh || behaviour == CountedOnAnotherMesh || behaviour == MovedPlacement) {
            const Vector4 sent = *job->getGrid()->getPositions()->front();
            std::unique_ptr<GridJob> lie(returnedJob(*job, sent, {{0, 0.0}}));
            // Changes one matrix entry and leaves position, direction and self angle as they were,
            // so the matrix no longer agrees with them.
            if (behaviour == MovedPlacement)
                lie->getResults().front()->elementMatrices.begin()->second(1, 3) += 0.25;
            QByteArray xml = xmlOf(*lie);
            if (behaviour == FaceOutsideMesh) {
                // Without this check a changed XML format would make the replacement do nothing,
                // and the peer would return a correct result.
                QVERIFY(xml.contains("<face idx=\"0\"/>"));
                xml.replace("<face idx=\"0\"/>", "<face idx=\"4000000000\"/>");
            }
            if (behaviour == CountedOnAnotherMesh) {
                const QRegularExpression counted(QStringLiteral("(<faces count=\"1\" modelCount=\")\\d+\""));
                QVERIFY(counted.match(QString::fromUtf8(xml)).hasMatch());
                // The pattern has one group, so Qt reads the replacement as group 1 followed by
                // 4000, not as group 14. For example modelCount="12" becomes modelCount="4000",
                // while count stays 1.
                xml = QString::fromUtf8(xml).replace(counted, QStringLiteral("\\14000\"")).toUtf8();
            }
            fabricated = testsupport::frame("Result", xml);
        }
        // Declared after fabricated, to which the reply function holds a reference, and so
        // destroyed before it, also when a check leaves the test early.
        std::unique_ptr<ScriptedPeer> peer;
        QString entry;
        if (behaviour == Unreachable) {
            // Listens just to obtain a free port. The server closes at the end of this block, and
            // a connection to the port is refused from then on.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            entry = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        } else {
            peer = std::make_unique<ScriptedPeer>(
                [behaviour, &fabricated](const QString &, int) {
                    switch (behaviour) {
                    case Fabricated:
                    case FaceOutsideMesh:
                    case CountedOnAnotherMesh:
                    case MovedPlacement: return ScriptedPeer::Reply{ScriptedPeer::Write, fabricated};
                    case Silent: return ScriptedPeer::Reply{ScriptedPeer::StaySilent, QByteArray()};
                    case OversizedResult:
                        // A frame header for "Result" announcing 0x7fffffff bytes, of which 1024
                        // follow: the refusal has to come from the announced length, as the
                        // payload never gets complete.
                        return ScriptedPeer::Reply{ScriptedPeer::Write,
                                                   testsupport::le32(6) + "Result" + testsupport::le32(0x7fffffff)
                                                       + QByteArray(1024, 'x')};
                    // Reached by DisconnectAfterPoint, which closes instead of answering its first
                    // point, and by ClosedAtOnce should a point get this far.
                    default: return ScriptedPeer::Reply{ScriptedPeer::Close, QByteArray()};
                    }
                },
                behaviour == ClosedAtOnce);
            entry = peer->entry();
        }
        usePeers({entry});
        // The silent peer is meant to run into the time-out, so its wait is short. For the others
        // 20 seconds keep a slow machine from turning the expected failure into a time-out.
        GridManager::setMinimumResultWaitMs(behaviour == Silent ? 300 : 20000);
        // The log and the counter are in place before the run starts, so that an early failure is
        // recorded too.
        testsupport::CapturedLog log;
        EventCounter unknown(qel::events::indentation::POSITION_CALCULATION_UNKNOWN);
        std::atomic<bool> abort{false};
        GridManager::getInstance()->startJob(job, &abort, false, true, false);

        QVERIFY2(log.sink->contains(logged, qel::log::Warning), qPrintable(logged));
        // A taken of -1 allows zero to two positions, because it depends on timing how far the
        // client gets before it notices the closed connection.
        if (taken >= 0)
            QCOMPARE(unknown.count.load(), taken);
        else
            QVERIFY(unknown.count.load() <= 2);
        QVERIFY(job->getResults().empty());
        // Null for the unreachable case, which has no peer to ask.
        if (peer) {
            peer->join();
            // Leaves out the peer that closes at once (-1): it need not have read the handshake or
            // a point.
            if (taken > 0) {
                // The two positions it held, never the grid's third: the peer is dropped for
                // the run (one that closes at the first has read no more).
                QCOMPARE(peer->points().size(), behaviour == DisconnectAfterPoint ? 1 : 2);
                QCOMPARE(peer->commands().mid(0, 6), Handshake);
            }
        }
        checkEverythingGivenBack();
    }

    // The same failure as "closed at once" above, seen from the user's side: what appears on the
    // console and among Qt's warnings.
    void aPeerThatClosesAtOnceIsToldInOneLine()
    {
        // A peer busy with another job closes a second sender's connection without a word.
        CubeAndSlab models;
        GridJob *job = newJob(models);
        ScriptedPeer peer([](const QString &, int) { return ScriptedPeer::Reply{ScriptedPeer::Close, QByteArray()}; },
                          true);
        usePeers({peer.entry()});
        GridManager::setMinimumResultWaitMs(20000);
        QtWarnings qtWarnings;
        ConsoleShowingLog console;
        std::atomic<bool> abort{false};
        GridManager::getInstance()->startJob(job, &abort, false, true, false);
        peer.join();

        const QString told = QStringLiteral("%1 closed the exchange without an answer: the peer may be busy with "
                                            "another job")
                                 .arg(peer.entry());
        // Spins the event loop while waiting, so that lines delivered through events can reach the
        // console.
        QTRY_VERIFY_WITH_TIMEOUT(console.added().join('\n').contains(told), 10000);
        // Handles what is still queued before the snapshot, so that a second line about the peer
        // would be counted as well.
        QCoreApplication::processEvents();
        const QStringList added = console.added();
        // One line about the peer, and no socket error on the console.
        QCOMPARE(added.filter(peer.entry()).size(), 1);
        // Covers wordings without the peer's address too: the one line with "closed" is the
        // message expected above.
        QCOMPARE(added.filter(QStringLiteral("closed"), Qt::CaseInsensitive).size(), 1);
        QVERIFY2(added.filter(QStringLiteral("reset by peer"), Qt::CaseInsensitive).isEmpty(), qPrintable(added.join('\n')));
        const QStringList warnings = qtWarnings.all();
        QVERIFY2(warnings.filter(QStringLiteral("QNativeSocketEngine")).isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(job->getResults().empty());
        checkEverythingGivenBack();
    }

    // change names the one detail that returnedJobChecks falsifies; refusal is a part of the
    // reason expected, and an empty one means that the job must be accepted.
    void returnedJobChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("as computed") << "" << "";
        // A peer may find nothing at a position, so a job without results is a valid answer.
        QTest::newRow("no results") << "none" << "";
        QTest::newRow("another position") << "position" << "Could not find local position vector";
        QTest::newRow("a direction the grid does not have") << "direction" << "Could not find local direction vector";
        QTest::newRow("a self angle the grid does not have") << "angle" << "self angle the grid does not have";
        QTest::newRow("NaN area") << "nan area" << "area that is not a finite number";
        QTest::newRow("negative area") << "negative area" << "area that is not a finite number";
        QTest::newRow("more results than placements") << "five" << "Could not import 5 results";
        QTest::newRow("another grid type") << "type" << "different gridtype";
        QTest::newRow("a matrix of another element") << "foreign" << "places an element the job does not compute";
        QTest::newRow("an infinite matrix") << "infinite" << "matrix that is not finite";
        QTest::newRow("without the moving element") << "static only" << "does not place the moving element";
        // Results are counted from 1 in the message: the first is overwritten with the second, so
        // the second is the repetition.
        QTest::newRow("the same placement twice") << "twice" << "Result 2 repeats a placement of the job";
        QTest::newRow("placed elsewhere") << "moved" << "places the elements elsewhere";
        QTest::newRow("an area unlike its contact faces") << "area" << "has an area of 1.5, but its contact faces have";
        QTest::newRow("a model's groups missing") << "model missing"
                                                  << "has collision groups of 1 models, not of the 2 models of the scene";
    }

    // Calls the check directly, without a peer or a run: builds a correct returned job, applies
    // the one change named by the row, and compares the reason given with the one expected.
    void returnedJobChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        CubeAndSlab models;
        // An element of no run: neither in the scene nor in the collision.
        ElementHandle third = model(QStringLiteral("third"), collisiontest::cube(2));
        // This job is not handed to the GridManager, so the test owns it.
        std::unique_ptr<GridJob> local(newJob(models));
        const Vector4 sent = *local->getGrid()->getPositions()->front();
        // Two of the four placements at this position. The changes below mostly touch the second;
        // the first has direction 1, which the last check expects at the front of the match.
        std::vector<std::pair<int, double>> results{{1, 0.25}, {0, 0.0}};
        if (change == QLatin1String("none"))
            results.clear();
        // Five equal results, yet the expected reason is their number and not the repetition: the
        // count has to be checked first.
        if (change == QLatin1String("five"))
            results.assign(5, {0, 0.0});
        // The grid has the self angles 0 and 0.25.
        if (change == QLatin1String("angle"))
            results[1].second = 0.5;
        if (change == QLatin1String("twice"))
            results[0] = results[1];
        // Stays empty unless the row is about the area.
        std::optional<double> area;
        if (change == QLatin1String("area"))
            area = 1.5;
        if (change == QLatin1String("nan area"))
            area = std::numeric_limits<double>::quiet_NaN();
        if (change == QLatin1String("negative area"))
            area = -1.0;
        std::unique_ptr<GridJob> returned(returnedJob(*local, sent, results, area));
        // Null for "none"; the changes below that use it belong to other rows, which have results.
        GridJob::GridResultEntry *last = results.empty() ? nullptr : returned->getResults().back();
        Vector4 elsewhere = sent;
        // The nearest double above the position sent: the comparison must be exact, without a
        // tolerance.
        elsewhere[0] = std::nextafter(sent[0], 2.0);
        // Differs from PlusX by 1e-17 in one component, far too little to change its length in
        // double precision, and must still not be taken for it.
        Vector4 tilted(1, 1e-17, 0, 0);
        if (change == QLatin1String("position"))
            *last->position = elsewhere; // one ulp off
        if (change == QLatin1String("direction"))
            last->direction = &tilted;
        if (change == QLatin1String("type"))
            returned->getGrid()->setType(Grid::HALF_SPHERE);
        // Adds a third element and leaves the matrices of the two real ones in place, so that the
        // extra one is the reason for the refusal.
        if (change == QLatin1String("foreign"))
            last->elementMatrices[third] = qel::math::Matrix<double, 4, 4>::identity();
        if (change == QLatin1String("infinite"))
            last->elementMatrices.begin()->second(0, 3) = std::numeric_limits<double>::infinity();
        if (change == QLatin1String("static only")) {
            // The slab is the job's static element; with its matrix alone, the moving cube has no
            // placement.
            last->elementMatrices.clear();
            last->elementMatrices[models.slab] = qel::math::Matrix<double, 4, 4>::identity();
        }
        if (change == QLatin1String("moved"))
            last->elementMatrices.at(models.cube)(2, 3) -= 1e-3;
        if (change == QLatin1String("model missing")) {
            auto store = last->collisionGroups->find(models.slab.get());
            // The map holds plain pointers, and erase would not free the groups. The iterator is
            // invalid after erase, so the delete comes first.
            delete store->second;
            last->collisionGroups->erase(store);
        }
        // Derived from the local job alone, so that nothing the peer returned can influence what
        // it is measured against.
        const qel::indentation::ReturnedJobExpectations expected = qel::indentation::returnedJobExpectations(*local);
        qel::indentation::ReturnedJobMatch match;
        const QString why = qel::indentation::checkReturnedJob(*local, *returned, sent, expected, &match);
        // An empty reason means accepted. Rows without a refusal require exactly that; the others
        // require their own reason, so being refused for a different one fails too.
        QVERIFY2(refusal.isEmpty() ? why.isEmpty() : why.contains(refusal), qPrintable(why));
        if (refusal.isEmpty()) {
            // One direction per result, hence none for the job without results, whose front() must
            // not be called.
            QCOMPARE(match.directions.size(), results.size());
            if (!results.empty())
                QCOMPARE(match.directions.front(), (*local->getGrid()->getRotations())[1]);
        }
    }
};

QTEST_MAIN(TestRemoteGridWorker)
#include "tst_remotegridworker.moc"
