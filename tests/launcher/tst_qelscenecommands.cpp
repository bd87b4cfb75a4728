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
    // Each line and, for a refused one, the reason its console line gives after "The
    // command '<name>' failed: " (once: a line run on behalf of another one of the same
    // command does not name it twice).
    struct Row
    {
        QString line;
        QString reason;
    };
    const QList<Row> rows{
        {QString("loadmodel(\"%1/samples/lower-jaw.ply\", \"lower jaw, v2\")").arg(source), QString()},
        {"translate(\"lower jaw, v2\",0,0,5,1)", QString()},
        {"rotate(\"lower jaw, v2\",0,0,1,90,1,0)", QString()},
        {"undo", QString()},
        {"redo", QString()},
        {"rotate(nobody,0,0,1,90,1,0)", "Scene element 'nobody' does not exist"},
        {"addsphere", QString()},
        {"addlineofselectedpoints()", "Couldn't add a line. Please selected at least two points."},
        {"removeselectedpoint(3)", "The index must be between 0 and 0"},
        {"measure(0)", "Measure value cannot be 0 - ignoring."},
        {"measure(10,[0,0],[0,0,4])", "Invalid size (2) of vector 1 found"},
        {"measuresystem(2)", "Only 1(metric) or 0(imperial) are valid inputs"},
        {"setselectionmode(5)", "Invalid mode specified"},
        {"restoresavepoint(nothing)", "The savepoint with name 'nothing' does not exists."},
        {"deletesavepoint(nothing)", "The savepoint with name 'nothing' does not exists."},
        {"createsavepoint(s,[zz])", "Type zz is not registered!"},
        {"createreport", "A diagram needs at least two models"},
        {"creatediagram", "A diagram needs at least two models"},
        {"addscenepathpoint(0,0,100)", QString()},
        {"addscenepathpoint(0,0,110)", QString()},
        {"starttrajectory(\"lower jaw, v2\",0.5)", "trajectory is not possible, because more than one model is needed!"},
        {"addreferenceplane(\"lower jaw, v2\",0,0,0,0,0,1e300)", QString()},
        {"translate(\"lower jaw, v2\",nan,0,0,1)", "nan"},
        {"echo(\"scene commands done\")", QString()},
    };
    const QString script = dir.filePath("scene.qelscript");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const Row &row : rows)
        file.write((row.line + "\n").toUtf8());
    file.close();

    const QelRun result = runQel(program, {"--script", script, "--quit"}, dir.path(), dir.filePath("settings.ini"));
    const QString output = result.lines.join('\n') + "\n" + result.errors;
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.lines.contains("scene commands done"), qPrintable(output));
    QStringList failed;
    for (const QString &line : result.lines)
        if (line.startsWith("Script line failed"))
            failed << line;
    // Exactly the refused lines fail, each with its reason, named once.
    int refused = 0;
    for (const Row &row : rows) {
        if (row.reason.isEmpty())
            continue;
        ++refused;
        const QString name = row.line.left(row.line.indexOf('(')).trimmed();
        const QString expected = QString("The command '%1' failed: %2").arg(name, row.reason);
        QVERIFY2(!failed.filter(expected).isEmpty() || (row.reason == "nan" && !failed.filter("nan").isEmpty())
                     || (name == "rotate" && !failed.filter(row.reason).isEmpty()),
                 qPrintable(row.line + "\n" + output));
    }
    QVERIFY2(failed.filter("failed: The command").isEmpty(), qPrintable(output));
    QCOMPARE(failed.size(), refused);
}

QTEST_GUILESS_MAIN(TestQelSceneCommands)
#include "tst_qelscenecommands.moc"
