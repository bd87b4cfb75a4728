#include "tests/launcher/QelProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

/// Runs the real program headless on scripts that load scans: the scene module must be
/// loaded, its reader plug-ins found and the models put into the scene, and a scan that
/// cannot be read must be reported without ending the run.
class TestQelLoadModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scriptLoadsScans_data();
    void scriptLoadsScans();
    void mainJobLoadsBothSampleScans();

private:
    using Run = QelRun;
    Run run(const QString &script, const QString &workingDirectory);
    static QStringList failedLines(const Run &result);

    QString m_Program;
    QString m_Source;
    QTemporaryDir m_Dir;
};

void TestQelLoadModel::initTestCase()
{
    m_Program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    m_Source = qEnvironmentVariable("QEL_SOURCE_DIR");
    if (!QFile::exists(m_Program))
        QSKIP("the program qel is not built");
    QVERIFY(QFile::exists(m_Source + "/samples/lower-jaw.ply"));
    QVERIFY(m_Dir.isValid());

    // A scan whose header promises more than the file holds.
    QFile truncated(m_Dir.filePath("truncated.ply"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                    "0 0 0\n1 0 0\n");
    truncated.close();

    // Scans without faces: a point cloud, and a face element with no entries.
    const QByteArray points = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                              "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
    QFile cloud(m_Dir.filePath("cloud.ply"));
    QVERIFY(cloud.open(QIODevice::WriteOnly));
    cloud.write(points);
    cloud.close();
    QFile noFaces(m_Dir.filePath("nofaces.ply"));
    QVERIFY(noFaces.open(QIODevice::WriteOnly));
    noFaces.write(QByteArray(points).replace("end_header", "element face 0\nproperty list uchar int vertex_indices\nend_header"));
    noFaces.close();

    // A header that promises far more vertices than this machine could hold: the memory
    // check before reading fails, and without anybody to ask the file is not loaded.
    QFile huge(m_Dir.filePath("huge.ply"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    huge.write("ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
               "property float y\nproperty float z\nelement face 4000000000\n"
               "property list uchar int vertex_indices\nend_header\n");
    huge.close();
}

TestQelLoadModel::Run TestQelLoadModel::run(const QString &script, const QString &workingDirectory)
{
    return runQel(m_Program, {"--script", script, "--quit"}, workingDirectory, m_Dir.filePath("settings.ini"));
}

QStringList TestQelLoadModel::failedLines(const Run &result)
{
    QStringList failed;
    for (const QString &line : result.lines) {
        if (line.startsWith("Script line failed"))
            failed << line;
    }
    return failed;
}

void TestQelLoadModel::scriptLoadsScans_data()
{
    QTest::addColumn<QString>("loadLines");
    QTest::addColumn<bool>("fromSourceRoot");
    QTest::addColumn<QString>("failingFile");
    QTest::addColumn<QString>("reason");

    const QString samples = qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/";
    QTest::newRow("named model, absolute path")
        << QString("loadmodel(\"%1lower-jaw.ply\", \"lower jaw\")").arg(samples) << false << QString() << QString();
    QTest::newRow("relative path from the working directory")
        << QString("loadmodel(\"samples/upper-jaw.ply\", \"upper jaw\")") << true << QString() << QString();
    QTest::newRow("two models, the second in place")
        << QString("loadmodel(\"%1lower-jaw.ply\", \"lower\")\nloadmodel(\"%1upper-jaw.ply\", true, \"x\")").arg(samples)
        << false << QString() << QString();
    QTest::newRow("one file name alone")
        << QString("loadmodel(samples/upper-jaw.ply)") << true << QString() << QString();
    QTest::newRow("one quoted file name alone") << QString("loadmodel(\"%1lower-jaw.ply\")").arg(samples) << false
                                                << QString() << QString();
    QTest::newRow("missing scan named alone is reported")
        << QString("loadmodel(%1absent.ply)").arg(samples) << false << QString("absent.ply")
        << QString("cannot open the file");
    QTest::newRow("missing scan is reported")
        << QString("loadmodel(\"%1absent.ply\", \"absent\")").arg(samples) << false << QString("absent.ply")
        << QString("cannot open the file");
    QTest::newRow("truncated scan is reported")
        << QString("loadmodel(\"truncated.ply\", \"broken\")") << false << QString("truncated.ply")
        << QString("bytes of data can hold");
    QTest::newRow("unknown format is reported")
        << QString("loadmodel(\"%1main-job.qelscript\", \"script\")").arg(samples) << false
        << QString("main-job.qelscript") << QString("no loader");
    QTest::newRow("point cloud has nothing to show")
        << QString("loadmodel(\"cloud.ply\", \"cloud\")") << false << QString("cloud.ply")
        << QString("has no faces: nothing to show");
    QTest::newRow("empty face element has nothing to show")
        << QString("loadmodel([\"nofaces.ply\",\"%1lower-jaw.ply\"])").arg(samples) << false << QString("nofaces.ply")
        << QString("has no faces: nothing to show");
    QTest::newRow("failed memory check is answered without a screen")
        << QString("loadmodel([\"huge.ply\"])") << false << QString("huge.ply")
        << QString("Could not allocate requested memory");
}

void TestQelLoadModel::scriptLoadsScans()
{
    QFETCH(QString, loadLines);
    QFETCH(bool, fromSourceRoot);
    QFETCH(QString, failingFile);
    QFETCH(QString, reason);

    const QString path = m_Dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_').replace(',', "") + ".qelscript");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString("echo(\"before loading\")\n%1\necho(\"after loading\")\n").arg(loadLines).toUtf8());
    file.close();

    const Run result = run(path, fromSourceRoot ? m_Source : m_Dir.path());
    const QString output = result.lines.join('\n');
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    const int before = result.lines.indexOf("before loading");
    QVERIFY2(before >= 0, qPrintable(output));
    QVERIFY2(result.lines.indexOf("after loading", before + 1) > before, qPrintable(output));

    const QStringList failed = failedLines(result);
    if (failingFile.isEmpty()) {
        // A line that ran without failing has put its model into the scene: the command
        // fails when it has no scene or a file stays unread.
        QVERIFY2(failed.isEmpty(), qPrintable(output + "\n" + result.errors));
        // Each model is announced once it is in the scene, with its size and time.
        const QRegularExpression loaded("^Loaded .+ from .+\\.ply: \\d+ vertices, \\d+ faces in \\d+\\.\\d\\d s$");
        QVERIFY2(!result.lines.filter(loaded).isEmpty(), qPrintable(output));
    } else {
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().contains("loadmodel(") && failed.first().contains(failingFile), qPrintable(output));
        // The console line says why, not only that the line failed.
        QVERIFY2(failed.first().contains(reason), qPrintable(output));
        QVERIFY2(result.errors.contains(failingFile), qPrintable(result.errors));
    }
    // Without a viewer nothing may try, and fail, to open a scene window.
    QVERIFY2(!result.errors.contains("viewscene"), qPrintable(result.errors));
}

void TestQelLoadModel::mainJobLoadsBothSampleScans()
{
    const Run result = run(m_Source + "/samples/main-job.qelscript", m_Source);
    const QString output = result.lines.join('\n');
    QVERIFY2(result.finished, "the main job ends by itself");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.lines.contains("  Scene: Handles scene items"), qPrintable(output));
    const QStringList expectedInOrder{"Mavroscope main job started",
                                      "Loading samples/lower-jaw.ply",
                                      "Loading samples/upper-jaw.ply",
                                      "Switching collision detection on",
                                      "Moving the upper jaw onto the lower one",
                                      "Exporting the contacts to main-job-collisions.csv",
                                      "Attaching a reference plane to the lower jaw",
                                      "Creating the collision report",
                                      "Saving the scene as main-job.qelproject",
                                      "Loading main-job.qelproject",
                                      // the two jaws and the lower jaw's reference plane
                                      "Project main-job.qelproject loaded: 2 model(s), 3 element(s) in all",
                                      "Exporting the reloaded contacts to main-job-collisions-reloaded.csv",
                                      "Mavroscope main job finished"};
    int from = 0;
    for (const QString &expected : expectedInOrder) {
        const int at = result.lines.indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(QString("missing \"%1\" in:\n%2").arg(expected, output)));
        from = at + 1;
    }
    QVERIFY2(failedLines(result).isEmpty(), qPrintable(output + "\n" + result.errors));
    // The trajectory reaches its path's end after sliding along the contact: that is its
    // normal end, no warning of a short path.
    QVERIFY2(!result.errors.contains("Path is to short"), qPrintable(result.errors));
    // The moves brought the jaws into contact: the export holds groups of both models.
    QFile csv(m_Source + "/main-job-collisions.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(csv.readAll());
    QVERIFY2(table.startsWith("Timestep,Model,Name,Triangles,Area,Comment"), qPrintable(table));
    QVERIFY2(table.contains(",lower jaw,") && table.contains(",upper jaw,"), qPrintable(table));
}

QTEST_GUILESS_MAIN(TestQelLoadModel)
#include "tst_qelloadmodel.moc"
