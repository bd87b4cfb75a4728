// The real program under Xvfb: a script loads a sample jaw (a scene window opens) and
// "grabimage" writes a picture of the window 1200 pixels wide with the model in it and
// transparent corners; "setvideosettings" stores its values; the program ends cleanly,
// the encoder plug-in unloaded on the way. A second script runs a trajectory of the sample
// jaws and records it with "grabvideo" in step with the trajectory: one frame a step.

#include "tests/snelling/GrabTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct ScriptRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

/// Runs the real program on an xcb screen (the grabs need a GL scene window) with the
/// script's lines and the test's own settings file, and waits for it to end by itself.
ScriptRun runScript(const QTemporaryDir &dir, const QString &lines)
{
    const QString script = dir.filePath(QStringLiteral("run.qelscript"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(lines.toUtf8());
    file.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), dir.filePath(QStringLiteral("settings.ini")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel"),
                  {QStringLiteral("--script"), script, QStringLiteral("--quit")});
    ScriptRun run;
    if (!process.waitForStarted())
        return run;
    // A guard against a program that never ends; not a speed measure.
    run.finished = process.waitForFinished(180000);
    if (!run.finished)
        process.kill();
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

/// The highest time step in an "exportcollisiondata" file (first column), -1 for none.
int lastTimeStep(const QString &csv)
{
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int last = -1;
    file.readLine(); // header
    while (!file.atEnd()) {
        bool ok = false;
        const int step = QString::fromUtf8(file.readLine()).section(QLatin1Char(','), 0, 0).toInt(&ok);
        if (ok)
            last = qMax(last, step);
    }
    return last;
}

} // namespace

class TestGrabScript : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void aScriptGrabsTheSceneWindow()
    {
        const QString sample = qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/samples/lower-jaw.ply");
        const QString picture = m_Dir.filePath(QStringLiteral("jaw view.png"));
        const ScriptRun run = runScript(
            m_Dir, QStringLiteral("loadmodel(\"%1\")\ngrabimage(\"%2\",1200)\nsetvideosettings(20,30,2000,0)\n")
                       .arg(sample, picture));
        const QString output = run.output;
        QVERIFY2(run.finished, qPrintable(output));
        QCOMPARE(run.exitCode, 0);

        QImage image(picture);
        QVERIFY2(!image.isNull(), qPrintable(output));
        QCOMPARE(image.width(), 1200);
        QVERIFY(image.height() >= 2);
        QVERIFY(image.hasAlphaChannel());
        QVERIFY(grabtest::cornersTransparent(image));
        const int drawn = grabtest::drawnPixels(image);
        QVERIFY2(drawn > image.width() * image.height() / 50, qPrintable(QString::number(drawn)));

        QFile settings(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        QVERIFY2(stored.contains("grabvideofps=30") && stored.contains("grabvideotempfilesize=20"), stored.constData());
    }

    void aScriptRecordsATrajectoryStepByStep()
    {
        QTemporaryDir dir;
        const QString source = qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/samples/");
        const QString video = dir.filePath(QStringLiteral("lowering jaw.mp4"));
        const QString contacts = dir.filePath(QStringLiteral("contacts.csv"));
        const ScriptRun run = runScript(
            dir, QStringLiteral("loadmodel(\"%1lower-jaw.ply\", \"lower jaw\")\n"
                                "loadmodel(\"%1upper-jaw.ply\", \"upper jaw\")\n"
                                "setrealtimecollision(0,50)\n"
                                "activatecollision\n"
                                "starttrajectory(\"upper jaw\",0.05,[0,0,9.3,0,0,9.06])\n"
                                "exportcollisiondata(\"%2\",1)\n"
                                "grabvideo(\"%3\",320,240,1)\n")
                     .arg(source, contacts, video));
        QVERIFY2(run.finished, qPrintable(run.output));
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));

        const QString probed = grabtest::probeVideo(video);
        QVERIFY2(probed.contains(QStringLiteral("codec_name=h264\n")), qPrintable(probed + run.output));
        QVERIFY2(probed.contains(QStringLiteral("width=320\nheight=240\n")), qPrintable(probed));
        QVERIFY2(probed.contains(QStringLiteral("r_frame_rate=25/1\n")), qPrintable(probed));
        // Every step of the result is one frame: as many as the run's time steps (the
        // export lists the steps with contacts, the last one among them).
        const int steps = lastTimeStep(contacts);
        QVERIFY2(steps > 1, qPrintable(run.output));
        const int frames = grabtest::probedFrames(probed);
        QVERIFY2(frames >= steps && frames <= steps + 1,
                 qPrintable(QStringLiteral("%1 frames, %2 time steps").arg(frames).arg(steps)));
    }
};

QTEST_GUILESS_MAIN(TestGrabScript)
#include "tst_grabscript.moc"
