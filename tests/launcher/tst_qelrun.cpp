/*
 * Starts the built program as a child process on small scripts and project arguments, and judges
 * each run by whether it finished, its exit code and the lines it printed. Qt Test calls
 * initTestCase first, which sets the program path the tests depend on. The script tests write
 * their input with writeScript, and all tests start the program through run. They share one
 * temporary folder and one settings.ini in it, so settings a run stores there are in place for the
 * next.
 */
#include "tests/launcher/QelProcess.h"
#include "kernel/main/script/ScriptLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

/// Runs the real program headless and checks that it works through its script and ends
/// by itself.
class TestQelRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scriptRunsAndProgramEnds_data();
    void scriptRunsAndProgramEnds();
    void projectArgumentBecomesStartupScript();
    void missingProjectStartsWithoutScript();
    void missingScriptIsReportedOnce();

private:
    using Run = QelRun;
    Run run(const QStringList &arguments);
    QString writeScript(const QString &name, const QByteArray &text);

    QString m_Program;
    QTemporaryDir m_Dir;
};

void TestQelRun::initTestCase()
{
    // With QEL_BIN_DIR unset this becomes "/qel". A QSKIP in initTestCase skips the test functions
    // too, so an unbuilt program doesn't count as a failure.
    m_Program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    if (!QFile::exists(m_Program))
        QSKIP("the program qel is not built");
    QVERIFY(m_Dir.isValid());
}

TestQelRun::Run TestQelRun::run(const QStringList &arguments)
{
    return runQel(m_Program, arguments, m_Dir.path(), m_Dir.filePath("settings.ini"));
}

QString TestQelRun::writeScript(const QString &name, const QByteArray &text)
{
    const QString path = m_Dir.filePath(name);
    // WriteOnly without Text truncates an older file and writes the bytes unchanged, so a missing
    // last line end stays missing. The file closes on return, before the caller starts the
    // program.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

void TestQelRun::scriptRunsAndProgramEnds_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QStringList>("expectedInOrder");
    // Empty means that no line may be reported as failed; otherwise a failure line must contain
    // this text.
    QTest::addColumn<QString>("failureFragment");

    QTest::newRow("lines in order")
        << QByteArray("echo(first)\n# a comment\n\necho(second)\necho(\"third, quoted\")\n") << QStringList()
        << QStringList{"first", "second", "third, quoted"} << QString();
    QTest::newRow("last line without line end")
        << QByteArray("echo(one)\necho(two)") << QStringList{"--quit"} << QStringList{"one", "two"} << QString();
    QTest::newRow("failing line does not stop the script")
        << QByteArray("echo(before)\nnosuchcommand(1)\necho(after)\n") << QStringList()
        << QStringList{"before", "after"} << QString("nosuchcommand");
    // The fragment is the start of the line as written, and "after" proves that the unclosed
    // parenthesis doesn't swallow the next line.
    QTest::newRow("broken line is reported")
        << QByteArray("echo(before)\necho(unclosed\necho(after)\n") << QStringList()
        << QStringList{"before", "after"} << QString("echo(unclosed");
}

void TestQelRun::missingScriptIsReportedOnce()
{
    // The outer script exists and only the one it names is absent, so the message comes from
    // executescript.
    const QString missing = m_Dir.filePath("absent.qelscript");
    const QString path = writeScript("runs-absent.qelscript", QString("executescript(\"%1\")\n").arg(missing).toUtf8());
    const Run result = run({"--script", path});
    QVERIFY2(result.finished, "the program ends by itself after the script");
    const QString output = result.lines.join('\n');
    QCOMPARE(output.count("Couldn't read script " + missing), 1);
    // No count of failed lines for a script that was never read.
    QVERIFY2(!result.errors.contains("line(s) failed"), qPrintable(result.errors));
}

void TestQelRun::scriptRunsAndProgramEnds()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, extraArguments);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QString, failureFragment);
    // Each row gets its own file: "lines in order" becomes lines_in_order.qelscript.
    const QString path = writeScript(QString("%1.qelscript").arg(QTest::currentDataTag()).replace(' ', '_'), script);
    const Run result = run(QStringList{"--script", path} + extraArguments);
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    // Each search starts behind the previous match, so order counts while other output may lie
    // between. With "first" found at index 4, "second" is sought from 5 on. Whole lines must
    // match.
    int from = 0;
    for (const QString &expected : expectedInOrder) {
        const int at = result.lines.indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(QString("missing \"%1\" in:\n%2").arg(expected, result.lines.join('\n'))));
        from = at + 1;
    }
    bool failureShown = false;
    for (const QString &line : result.lines)
        failureShown = failureShown || (line.startsWith("Script line failed") && line.contains(failureFragment));
    // Checks both directions: an expected failure must show up, and an unexpected one fails the
    // row.
    QCOMPARE(failureShown, !failureFragment.isEmpty());
}

void TestQelRun::projectArgumentBecomesStartupScript()
{
    const QString project = m_Dir.filePath("upper jaw,1.qelproject");
    QFile file(project);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a project");
    file.close();
    const Run result = run(QStringList{project});
    QVERIFY2(result.finished, "a run with a start-up script ends by itself");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.lines.join('\n').contains("Couldn't read script"), qPrintable(result.lines.join('\n')));
    // The file is no project, so the start-up line fails and is shown as read: it must
    // carry the whole path as its one argument, comma and blank included. The reason
    // follows in brackets and may hold brackets itself.
    const QString prefix = "Script line failed: ";
    const QString reasonStart = " (The command 'loadproject' failed";
    // Without this flag the loop would pass when no line matched.
    bool lineShown = false;
    for (const QString &line : result.lines) {
        if (!line.startsWith(prefix + "loadproject("))
            continue;
        lineShown = true;
        QVERIFY2(line.contains(reasonStart), qPrintable(line));
        // Cuts out the script line between prefix and reason: the prefix has 20 characters, so a
        // reason starting at index 75 leaves 55 characters from index 20.
        const QString scriptLine = line.mid(prefix.size(), line.indexOf(reasonStart) - prefix.size());
        QString name;
        QStringList arguments;
        // Parsing undoes the quoting, so the path is compared as the command would receive it.
        QVERIFY2(qel::main::ScriptLine::parse(scriptLine, &name, &arguments), qPrintable(scriptLine));
        QCOMPARE(arguments, QStringList{QFileInfo(project).absoluteFilePath()});
    }
    QVERIFY2(lineShown, qPrintable(result.lines.join('\n')));
}

void TestQelRun::missingProjectStartsWithoutScript()
{
    const Run result = run(QStringList{m_Dir.filePath("absent.qelproject"), "--quit"});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QString output = result.lines.join('\n');
    QVERIFY2(!output.contains("Script line failed") && !output.contains("Couldn't read script"), qPrintable(output));
    // The checks above would also pass on empty output; this one proves that the program came up.
    QVERIFY2(output.contains("started"), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestQelRun)
#include "tst_qelrun.moc"
