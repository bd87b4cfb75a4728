#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

/// Unattended runs of the real program ("--script FILE --quit", no screen): every script
/// ends by itself within a generous limit, with the accepted steps, refusals and failed
/// lines it should have. The limit only guards against a run that never ends.
class TestQelUnattended : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyScriptEnds_data();
    void everyScriptEnds();

private:
    QString m_Program;
    QString m_Source;
    QTemporaryDir m_Dir;
};

namespace {

const int RunLimitMs = 240000;
/// For the points column: the exported file holds a row per accepted step.
const int AsManyAsAccepted = -2;

const char *const Jaws = "loadmodel(\"samples/lower-jaw.ply\", \"lower jaw\")\n"
                         "loadmodel(\"samples/upper-jaw.ply\", \"upper jaw\")\n";

/// Two key triangles, the second lowered by 3.7: it presses the upper jaw into the lower.
const char *const IntoContact = "-10,20,20,10,20,20,0,0,20,-10,20,16.3,10,20,16.3,0,0,16.3";

int pointRows(const QString &file)
{
    QFile points(file);
    if (!points.open(QIODevice::ReadOnly))
        return -1;
    int rows = 0;
    for (const QByteArray &line : points.readAll().split('\n'))
        rows += !line.trimmed().isEmpty() && !line.startsWith('#');
    return rows;
}

} // namespace

void TestQelUnattended::initTestCase()
{
    m_Program = qelProgram();
    m_Source = qelSource();
    QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
}

void TestQelUnattended::everyScriptEnds_data()
{
    // "%1" in a script is the test's folder.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("failedLines");
    QTest::addColumn<QStringList>("expected"); // patterns of output lines (n times: n lines)
    QTest::addColumn<int>("points"); // rows of %1/points.txt; -1: no such file; or AsManyAsAccepted

    const QString accepted = QStringLiteral("^Trajectory of upper jaw: %1 accepted steps$");
    QTest::newRow("triangle into contact, default settings")
        << QString(Jaws) + QString("starttriangletrajectory(\"upper jaw\",0.05,[%2],0,0,0,0)\n").arg(IntoContact) << 1
        << 0
        << QStringList{"No progress towards the next key triangle in 25 rounds",
                       "^Triangle trajectory of upper jaw: \\d+ accepted steps$"}
        << -1;
    QTest::newRow("lambda 1e-9")
        << QString(Jaws) + "starttrajectory(\"upper jaw\",1e-9,[0,0,0,0,0,-1])\n" << 1 << 1
        << QStringList{"^Script line failed: starttrajectory.*more than 1000000 steps"} << -1;
    QTest::newRow("coordinate 1e12")
        << QString(Jaws) + "starttrajectory(\"upper jaw\",0.05,[0,0,0,0,0,1e12])\n" << 1 << 1
        << QStringList{"^Script line failed: starttrajectory.*more than 1000000 steps"} << -1;
    QTest::newRow("path point 1e308")
        << QString(Jaws) + "addscenepathpoint(0,0,0)\naddscenepathpoint(1e308,0,0)\nstarttrajectory(\"upper jaw\",0.05)\n"
        << 1 << 1 << QStringList{"^Script line failed: (addscenepathpoint|starttrajectory)"} << -1;
    QTest::newRow("approximation 50")
        << QString(Jaws) + "settrajectorysettings(1,50)\nstarttrajectory(\"upper jaw\",0.5,[0,0,100,0,0,-5])\n" << 1
        << 1
        << QStringList{"^Script line failed: settrajectorysettings.*nothing was stored", accepted.arg("\\d+")} << -1;
    QString loads;
    for (int i = 0; i < 10; ++i)
        loads += "loadmodel(\"samples/lower-jaw.ply\")\n";
    // The path-based start is waited for: the export finds every step, the loads come after.
    QTest::newRow("path-based start, export, ten loads")
        << QString(Jaws) + "addscenepathpoint(0,0,100)\naddscenepathpoint(0,0,102)\nstarttrajectory(\"upper jaw\",0.1)\n"
                           "exportpoints(\"%1/points.txt\")\n" + loads
        << 10 << 0 << QStringList{accepted.arg("\\d+")} << AsManyAsAccepted;
    // Lines that change the scene's elements right after a path-based start: they wait for
    // its run and the automated report it starts (on by default), or would be refused while
    // it holds the scene, and nothing crashes.
    QTest::newRow("path-based start, then structure changes")
        << QString(Jaws) +
               "addscenepathpoint(0,0,100)\naddscenepathpoint(0,0,102)\nsaveproject(\"%1/before.qelproject\")\n"
                           "starttrajectory(\"upper jaw\",0.1)\naddscenepathpoint(0,0,104)\naddsphere()\n"
                           "removesceneelement(\"lower jaw\")\nloadproject(\"%1/before.qelproject\")\n"
                           "starttrajectory(\"upper jaw\",0.1)\nclearscene()\n" + Jaws
        << 2 << 0 << QStringList{accepted.arg("\\d+"), accepted.arg("\\d+")} << -1;
    QTest::newRow("lambda 0.1 over 1, 0.3 over 3")
        << QString(Jaws) + "starttrajectory(\"upper jaw\",0.1,[0,0,100,0,0,101])\n"
                           "starttrajectory(\"upper jaw\",0.3,[0,0,101,0,0,104])\n"
        << 1 << 0 << QStringList{accepted.arg(11), accepted.arg(11)} << -1;
    QTest::newRow("bad triangle inputs")
        << QString(Jaws) +
               QString("starttriangletrajectory(\"upper jaw\",0.05,[-10,20,20,10,20,20,0,0,20],0,0,0,0)\n"
                       "starttriangletrajectory(\"upper jaw\",0.05,[%1],-1,0,0,0)\n"
                       "starttriangletrajectory(\"upper jaw\",0.05,[-10,20,20,10,20,20,0,0,20,-10,20,16,10,20,16,0,5,16],0,0,0,0)\n"
                       "starttriangletrajectory(\"upper jaw\",0,[%1],0,0,0,0)\n"
                       "starttriangletrajectory(\"nosuchmodel\",0.05,[%1],0,0,0,0)\n")
                   .arg(IntoContact)
        << 1 << 5
        << QStringList{"at least two triangles", "must not be negative", "not the same rigid triangle",
                       "Lambda must be greater than zero", "does not exist"}
        << -1;
    QTest::newRow("clock-paced recording and endless play-back")
        << QString(Jaws) + "starttrajectory(\"upper jaw\",0.1,[0,0,100,0,0,101])\ngrabvideo(\"%1/clock.mp4\",320,240,0)\n"
                           "playtrajectory(10,1)\nplaytrajectory(1)\n"
        << 1 << 1 << QStringList{"^Script line failed: grabvideo.*nobody can stop it", "plays the steps once"} << -1;
    QTest::newRow("grabimage without a window")
        << QString(Jaws) + "grabimage(\"%1/picture.png\",200)\n" << 1 << 1
        << QStringList{"^Script line failed: grabimage.*no scene window"} << -1;
    QTest::newRow("refine with a huge count")
        << QString(Jaws) + "refine(\"no job\",1000000000,5,0.2,2,0.2,0.5,5,1,0,1)\n" << 1 << 1
        << QStringList{"^Script line failed: refine.*at most 100"} << -1;
    QTest::newRow("scene commands naming nothing, a zero normal")
        << QString(Jaws) + "translate(\"nosuchmodel\",0,0,1,0)\nfittoline(\"lower jaw\",[0,0,0,1,0,0,0,0,0])\n" << 1 << 2
        << QStringList{"^Script line failed: translate.*nosuchmodel", "^Script line failed: fittoline.*no direction"} << -1;
}

void TestQelUnattended::everyScriptEnds()
{
    QFETCH(QString, script);
    QFETCH(int, runs);
    QFETCH(int, failedLines);
    QFETCH(QStringList, expected);
    QFETCH(int, points);
    const QString path = m_Dir.filePath("unattended.qelscript");
    for (int run = 0; run < runs; ++run) {
        QFile::remove(m_Dir.filePath("points.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.arg(m_Dir.path()).toUtf8());
        file.close();

        const QelRun result =
            runQel(m_Program, {"--script", path, "--quit"}, m_Source, m_Dir.filePath("settings.ini"), RunLimitMs);
        const QString output = result.lines.join('\n') + "\n" + result.errors;
        QVERIFY2(result.finished, qPrintable("the run did not end by itself:\n" + output));
        QVERIFY2(result.exitCode == 0, qPrintable(output));
        QVERIFY2(result.lines.filter(QRegularExpression("^Script line failed")).size() == failedLines, qPrintable(output));
        // A pattern listed n times is matched by n lines at least (the console's lines, or
        // the log's on standard error).
        const QStringList all = result.lines + result.errors.split('\n', Qt::SkipEmptyParts);
        for (const QString &pattern : expected)
            QVERIFY2(all.filter(QRegularExpression(pattern)).size() >= expected.count(pattern),
                     qPrintable(pattern + "\n" + output));
        if (points == AsManyAsAccepted) {
            const QStringList ends = result.lines.filter(QRegularExpression("^Trajectory of upper jaw: \\d+ accepted steps$"));
            QCOMPARE(ends.size(), 1);
            const int steps = ends.first().section(' ', 4, 4).toInt();
            QVERIFY2(steps > 10, qPrintable(ends.first()));
            QCOMPARE(pointRows(m_Dir.filePath("points.txt")), steps);
        } else {
            QCOMPARE(pointRows(m_Dir.filePath("points.txt")), points);
        }
        QVERIFY(!QFile::exists(m_Dir.filePath("clock.mp4")));
    }
}

QTEST_GUILESS_MAIN(TestQelUnattended)
#include "tst_qelunattended.moc"
