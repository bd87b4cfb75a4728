// "exportpoints" and "importpoints" on the global scene: the file a result gives (models,
// moved element, user lengths), the round trip into the same scene, and every refusal,
// which must leave the open result and the collision time steps as they were.
#include "kestovar/CollisionTestSupport.h"

#include "CapturedLog.h"
#include "RunScriptLine.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace collisiontest;
using qel::trajectory::TrajectoryHandler;
using qel::trajectory::PointList;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

qel::trajectory::TrajectoryInfo *simple()
{
    return TrajectoryHandler::getInstance()->getTrajectoryInfo();
}

// A file that cannot be opened yields the text "<missing>", so a failed comparison shows the
// reason instead of looking like an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces what the file held before. The QVERIFY leaves this helper alone on failure: the test is
// marked as failed, but its body goes on. The bytes are flushed when the QFile goes out of scope,
// so a command run afterwards reads the whole text.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Script parameters are separated by commas, and a path such as "points, one.txt" holds one
// itself; unquoted it would be split.
QString quoted(const QString &path)
{
    return qel::main::ScriptLine::quote(path);
}

} // namespace

// Each test and each data row starts from the state init() builds: two models, a simple result of
// three points with the second model as the moved element, simple mode, and a counter at 0.
class TestPointFileCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Deletions of all collision time steps announced since init(): a successful import gives 1, a
    // refused line must leave 0.
    int m_Cleared = 0;
    // Kept as a member because init() hands it to the result as the moved element and cleanup()
    // has to let go of it.
    ElementHandle m_Upper;

    void cleared(qel::main::Event *) { ++m_Cleared; }
    QString path(const char *name) const { return m_Dir.filePath(QString::fromUtf8(name)); }

private slots:
    void initTestCase()
    {
        TrajectoryHandler::getInstance();
        qel::main::EventManager::getInstance()->registerEventFunction(qel::events::collision::ALLTIMESTEPS_DELETED, this,
                                                                      &TestPointFileCommands::cleared);
    }

    void cleanupTestCase()
    {
        // Unregistered first, so nothing announced while the two handlers are torn down reaches
        // this object.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    void init()
    {
        scene()->addElement(model(QStringLiteral("lower jaw"), cube(1)));
        // The comma and blank in the name check that the exported header carries names unchanged.
        m_Upper = model(QStringLiteral("upper, jaw"), cube(1));
        scene()->addElement(m_Upper);
        scene()->forceScaleFactor(1.0);
        // Set anew for each test, because some tests change it to 2 and the scene object outlives
        // them.
        scene()->setMeasuring(1.0);
        // The models' arrival resets the results: filled afterwards.
        const PointList points{{1, 2, 3, 1}, {0.5, -0.25, 1e-3, 1}, {1.0 / 3.0, 0, 0, 1}};
        simple()->setPoints(&points);
        simple()->setSceneElement(m_Upper.get());
        // Tests that switch to advanced mode or to no known mode do not switch back; this line
        // does it for the next one.
        TrajectoryHandler::getInstance()->switchMode(TrajectoryHandler::SIMPLE);
        // Zeroed last, so events caused by the setup itself are not counted.
        m_Cleared = 0;
    }

    void cleanup()
    {
        // The fixture's own handle goes before the scene is emptied, so it does not hold on to an
        // element of a cleaned scene.
        m_Upper.release();
        scene()->cleanScene();
    }

    void exportWritesHeaderAndPointsInUserLengths()
    {
        scene()->setMeasuring(2.0); // a stored 1 is 2 of the user's lengths
        const QString file = path("points, one.txt");
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("exportpoints(%1)").arg(quoted(file))), QString());
        const QList<QByteArray> lines = contents(file).split('\n');
        // split() gives an empty last piece after the final newline, the "+ 1". Of the 19 pieces,
        // indices 15 to 17 are the points and 18 is that empty piece.
        QCOMPARE(lines.size(), 12 + 3 + 3 + 1); // ten header lines, two models, the moved element, 3 points, end
        QCOMPARE(lines[1], QByteArray("# Simple Trajectory Points File"));
        // The time differs from run to run, so just the fixed text around it is compared.
        QVERIFY(lines[3].startsWith("# created on ") && lines[3].endsWith(" UTC"));
        QCOMPARE(lines[6], QByteArray("#   lower jaw"));
        QCOMPARE(lines[7], QByteArray("#   upper, jaw"));
        QCOMPARE(lines[10], QByteArray("#   upper, jaw"));
        QCOMPARE(lines[12], QByteArray("# Internal scale factor: 2.000000000000"));
        QCOMPARE(lines[15], QByteArray("2.000000000000 4.000000000000 6.000000000000"));
        // The third point's x is stored as 1/3; times 2 it is 0.6666..., rounded to twelve
        // decimals.
        QCOMPARE(lines[17], QByteArray("0.666666666667 0.000000000000 0.000000000000"));
    }

    void importIntoTheSameSceneRestoresThePoints()
    {
        scene()->setMeasuring(2.0);
        const QString file = path("round.txt");
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("exportpoints(%1)").arg(quoted(file))), QString());
        // A copy, not a reference: the import replaces the points, and the old ones are still
        // needed for the comparison.
        const PointList before = *simple()->getPoints();
        testsupport::CapturedLog log;
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("importpoints(%1,0)").arg(quoted(file))), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Imported 3 simple points.")));
        QCOMPARE(m_Cleared, 1);
        const PointList &after = *simple()->getPoints();
        QCOMPARE(after.size(), before.size());
        // The file keeps twelve decimals, so 1/3 does not come back bit for bit. The tolerance is
        // 1e-6 for values up to 1 and grows with larger ones: a 3 may be off by 3e-6. The fourth
        // component is not compared.
        for (size_t i = 0; i < before.size(); ++i)
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::abs(after[i][k] - before[i][k]) <= 1e-6 * std::max(1.0, std::abs(before[i][k])),
                         qPrintable(QStringLiteral("%1 %2 scale %3").arg(after[i][k]).arg(before[i][k]).arg(scene()->getGlobalScalingFactor())));
    }

    void unreadableLinesAreNamedAndSkipped()
    {
        const QString file = path("mixed.txt");
        write(file, "# header\n1 2 3\n1 2\nwords\n4 5 6 7\n");
        testsupport::CapturedLog log;
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("importpoints(%1,1)").arg(quoted(file))), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Text in line 3 could not be interpreted, while importing points")));
        QVERIFY(log.sink->contains(QStringLiteral("Text in line 4 could not be interpreted, while importing points")));
        // Of "4 5 6 7" the first three numbers make the point; the 7 is dropped and the fourth
        // component is 1.
        const PointList expected{{1, 2, 3, 1}, {4, 5, 6, 1}};
        QCOMPARE(*simple()->getPoints(), expected);
    }

    void exportInAdvancedModeWritesTriangles()
    {
        // One triangle as three corners of four values: (0,1,2,1), (4,5,6,1), (8,9,10,1). The file
        // is expected to leave out each corner's fourth value, which gives nine numbers.
        qel::trajectory::TriangleList triangles(1);
        for (int i = 0; i < 12; ++i)
            triangles[0][i] = i % 4 == 3 ? 1.0 : double(i);
        const qel::trajectory::MatrixMapList maps(1);
        const qel::trajectory::DeltaMap deltas;
        const qel::trajectory::ProperMotionFlags flags{false};
        TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->setTrianglesAndMatrices(&triangles, &maps, &deltas,
                                                                                              &flags);
        // The simple result from init() is still there, so the mode alone decides that the
        // triangles are written.
        TrajectoryHandler::getInstance()->switchMode(TrajectoryHandler::ADVANCED);
        const QString file = path("triangles.txt");
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("exportpoints(%1)").arg(quoted(file))), QString());
        const QByteArray text = contents(file);
        QVERIFY(text.contains("# Advanced Trajectory Points File\n"));
        // The leading newline in the expected text proves that the nine numbers fill a line of
        // their own.
        QVERIFY(text.endsWith("\n0.000000000000 1.000000000000 2.000000000000 4.000000000000 5.000000000000 "
                              "6.000000000000 8.000000000000 9.000000000000 10.000000000000\n"));
    }

    void refusalsLeaveResultAndTimeStepsAlone_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        // The file holds a readable point, so the two rows using it can fail through their mode
        // alone. It is written by the test itself, before the line runs.
        const QString good = quoted(path("good.txt"));
        // The ending is compared with its case: ".TXT" is refused although ".txt" is taken. No
        // such file exists, so the refusal must come from the name.
        QTest::newRow("import: capital ending") << QStringLiteral("importpoints(%1,0)").arg(quoted(path("a.TXT")))
                                                << 0 << "No valid (qeltrajectorypoints, txt) file extension selected";
        QTest::newRow("import: binary form") << QStringLiteral("importpoints(%1,0)").arg(quoted(path("a.qeltrajectorypoints")))
                                             << 0 << "Binary not yet implemented";
        QTest::newRow("import: missing file") << QStringLiteral("importpoints(%1,0)").arg(quoted(path("none.txt"))) << 0
                                              << "for reading";
        QTest::newRow("import: advanced mode") << QStringLiteral("importpoints(%1,0)").arg(good) << 1
                                               << "Import of advanced trajectory points is not supported.";
        QTest::newRow("import: neither mode") << QStringLiteral("importpoints(%1,0)").arg(good) << 255
                                              << "Unknown trajectroy mode selected!";
        QTest::newRow("import: not one readable line") << QStringLiteral("importpoints(%1,0)").arg(quoted(path("junk.txt")))
                                                       << 0 << "No point could be read from";
        QTest::newRow("export: capital ending") << QStringLiteral("exportpoints(%1)").arg(quoted(path("b.TXT"))) << 0
                                                << "No valid (qeltrajectorypoints, txt) file extension selected";
        QTest::newRow("export: binary form") << QStringLiteral("exportpoints(%1)").arg(quoted(path("b.qeltrajectorypoints")))
                                             << 0 << "Binary not yet implemented";
        QTest::newRow("export: no folder") << QStringLiteral("exportpoints(%1)").arg(quoted(path("no/such/dir/c.txt")))
                                           << 0 << "for writting";
        // Relies on init(): adding the models resets the results, so triangles set by an earlier
        // test are gone.
        QTest::newRow("export: empty advanced result") << QStringLiteral("exportpoints(%1)").arg(quoted(path("d.txt")))
                                                       << 1 << "There are not advanced trajectory points available";
    }

    void refusalsLeaveResultAndTimeStepsAlone()
    {
        QFETCH(QString, line);
        QFETCH(int, mode);
        QFETCH(QString, message);
        write(path("good.txt"), "7 8 9\n");
        // The length 16 is given because the literal contains zero bytes; without it QByteArray
        // would stop at the first one, after 8 bytes.
        write(path("junk.txt"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "\nno numbers\n");
        // The row's number is cast unchecked, which is how 255 gives a mode that is neither simple
        // nor advanced.
        TrajectoryHandler::getInstance()->switchMode(TrajectoryHandler::MODE(mode));
        const PointList before = *simple()->getPoints();
        const QString failure = testsupport::runScriptLine(line);
        // The failure text is empty when the line succeeds, so a line wrongly accepted fails here
        // as well.
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QCOMPARE(*simple()->getPoints(), before);
        // An import must find its reason to refuse before it deletes the time steps, since these
        // could not be brought back.
        QCOMPARE(m_Cleared, 0);
        QVERIFY(!QFile::exists(path("b.TXT")) && !QFile::exists(path("b.qeltrajectorypoints")));
        // The name d.txt is valid and its folder exists, so a leftover file would mean it was
        // opened before the result was checked.
        QVERIFY(!QFile::exists(path("d.txt")));
    }

    // Opening a file for writing empties it, so the export has to check its result first. The name
    // and folder are valid here, which leaves the missing triangles as the cause of the refusal.
    void anExportFailureKeepsTheOldFile()
    {
        const QString file = path("kept.txt");
        write(file, "old\n");
        TrajectoryHandler::getInstance()->switchMode(TrajectoryHandler::ADVANCED); // no triangles: refused
        QVERIFY(!testsupport::runScriptLine(QStringLiteral("exportpoints(%1)").arg(quoted(file))).isEmpty());
        QCOMPARE(contents(file), QByteArray("old\n"));
    }
};

QTEST_MAIN(TestPointFileCommands)
#include "tst_pointfilecommands.moc"
