// The real program runs the level-of-detail and welcome commands from a script.

#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQelLod : public QObject
{
    Q_OBJECT
private slots:
    void lodCommandsRunFromAScript();
};

void TestQelLod::lodCommandsRunFromAScript()
{
    const QString program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    const QString source = qEnvironmentVariable("QEL_SOURCE_DIR");
    if (!QFile::exists(program))
        QSKIP("the program qel is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath("lod.qelscript");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString("setdefaultlod(500)\n"
                       "loadmodel(\"%1/samples/lower-jaw.ply\", jaw)\n"
                       "setlod(jaw,0.1)\n"
                       "setlod(jaw,1)\n"
                       "setenablewelcomegui(1)\n"
                       "showwelcomegui\n"
                       "setenablewelcomegui(0)\n"
                       "listmodules\n"
                       "echo(\"lod done\")\n")
                   .arg(source)
                   .toUtf8());
    file.close();

    // No daily update check: it asks the network, and fails without one.
    QFile settingsText(dir.filePath("settings.ini"));
    QVERIFY(settingsText.open(QIODevice::WriteOnly));
    settingsText.write("[settings]\nupdatecheck=false\n");
    settingsText.close();
    const QelRun result = runQel(program, {"--script", script, "--quit"}, dir.path(), dir.filePath("settings.ini"));
    const QString output = result.lines.join('\n') + "\n" + result.errors;
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.lines.contains("lod done"), qPrintable(output));
    QVERIFY2(output.contains("LOD"), qPrintable(output));
    QVERIFY2(output.contains("Welcome"), qPrintable(output));
    for (const QString &line : result.lines)
        QVERIFY2(!line.startsWith("Script line failed"), qPrintable(output));
    // The program's own errors: logged at error level, or a command that failed. Other
    // processes' messages (the mDNS layer, the GL driver) are not this test's business.
    QStringList ownErrors;
    for (const QString &line : output.split('\n'))
        if (line.contains("[ERROR]") || line.contains("[MISUSE]") || line.contains("' failed"))
            ownErrors << line;
    QVERIFY2(ownErrors.isEmpty(), qPrintable(ownErrors.join('\n')));
    QFile settings(dir.filePath("settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    QVERIFY(stored.contains("defaultlod=500"));
    QVERIFY(stored.contains("donotshowwelcome=false"));
}

QTEST_GUILESS_MAIN(TestQelLod)
#include "tst_qellod.moc"
