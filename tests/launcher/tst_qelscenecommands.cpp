#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

/// Runs the real program headless on a script of scene commands: the scene module must
/// register them, script lines must reach them with quoted names, and their refusals must
/// reach the user without ending the run.
class TestQelSceneCommands : public QObject
{
    Q_OBJECT
private slots:
    void sceneCommandsRunFromAScript();
};

void TestQelSceneCommands::sceneCommandsRunFromAScript()
{
    const QString program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    const QString source = qEnvironmentVariable("QEL_SOURCE_DIR");
    if (!QFile::exists(program))
        QSKIP("the program qel is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath("scene.qelscript");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString("loadmodel(\"%1/samples/lower-jaw.ply\", \"lower jaw, v2\")\n"
                       "translate(\"lower jaw, v2\",0,0,5,1)\n"
                       "rotate(\"lower jaw, v2\",0,0,1,90,1,0)\n"
                       "undo\n"
                       "redo\n"
                       "rotate(nobody,0,0,1,90,1,0)\n"
                       "addsphere\n"
                       "addlineofselectedpoints()\n"
                       "measure(0)\n"
                       "translate(\"lower jaw, v2\",nan,0,0,1)\n"
                       "echo(\"scene commands done\")\n")
                   .arg(source)
                   .toUtf8());
    file.close();

    const QelRun result = runQel(program, {"--script", script, "--quit"}, dir.path(), dir.filePath("settings.ini"));
    const QString output = result.lines.join('\n') + "\n" + result.errors;
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.lines.contains("scene commands done"), qPrintable(output));
    QVERIFY2(result.lines.contains("Couldn't add a line. Please selected at least two points."), qPrintable(output));
    QVERIFY2(result.errors.contains("Measure value cannot be 0 - ignoring."), qPrintable(output));
    // The line naming nobody and the one with a number that is not one fail; every other
    // line found its command.
    QStringList failed;
    for (const QString &line : result.lines)
        if (line.startsWith("Script line failed"))
            failed << line;
    QCOMPARE(failed.size(), 2);
    QVERIFY2(failed.first().contains("Scene element 'nobody' does not exist"), qPrintable(output));
    QVERIFY2(failed.last().contains("nan"), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestQelSceneCommands)
#include "tst_qelscenecommands.moc"
