// The tests that need the X screen run on it whatever platform the shell that starts the
// test command names. A shell with QT_QPA_PLATFORM=offscreen exported (the main job's
// setting) once made the welcome window's test wait 90 s for a window that the command
// rightly never showed without a screen, and failed a quarter of the screen tests.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Screen tests of both kinds: a window handed over from a command thread, and scene
// windows opened by commands.
const char *const WelcomeTest = "greeve_gui_tst_welcomegui";
const char *const WindowCommandsTest = "ostrel_gui_commands_tst_windowcommands";

// What a failure needs of ctest's long output: the tests' verdicts and where they were met.
QString verdicts(const QString &output)
{
    QStringList kept;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("FAIL!")) || line.contains(QLatin1String("SKIP")) || line.contains(QLatin1String("Loc:"))
            || line.contains(QLatin1String("Totals:")) || line.contains(QLatin1String("tests passed")))
            kept << line.trimmed();
    return kept.isEmpty() ? output.right(2000) : kept.join(QLatin1Char('\n'));
}

} // namespace

class TestScreenPlatform : public QObject
{
    Q_OBJECT

private slots:
    void screenTestsIgnoreTheShellsPlatform_data();
    void screenTestsIgnoreTheShellsPlatform();
};

void TestScreenPlatform::screenTestsIgnoreTheShellsPlatform_data()
{
    QTest::addColumn<QString>("shellPlatform");
    QTest::newRow("offscreen") << QStringLiteral("offscreen");
    QTest::newRow("minimal") << QStringLiteral("minimal");
}

void TestScreenPlatform::screenTestsIgnoreTheShellsPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the virtual screen of scripts/on-screen.sh");
    QFETCH(QString, shellPlatform);

    // ctest runs the build's own definitions of the two tests, their folders included from a
    // folder of this test's: its logs stay out of the build's, whose ctest may be running.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile list(dir.filePath(QStringLiteral("CTestTestfile.cmake")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("subdirs(\"" QEL_TESTS_BINARY_DIR "/greeve/gui\")\n"
               "subdirs(\"" QEL_TESTS_BINARY_DIR "/ostrel/gui/commands\")\n");
    list.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), shellPlatform);
    QProcess ctest;
    ctest.setWorkingDirectory(dir.path());
    ctest.setProcessEnvironment(environment);
    ctest.setProcessChannelMode(QProcess::MergedChannels);
    ctest.start(QStringLiteral(QEL_CTEST_COMMAND),
                {QStringLiteral("-V"), QStringLiteral("--timeout"), QStringLiteral("240"), QStringLiteral("-R"),
                 QStringLiteral("^(%1|%2)$").arg(WelcomeTest, WindowCommandsTest)});
    // Both pass in a few seconds; each may take its whole limit where the fault is back.
    QVERIFY(ctest.waitForFinished(2 * 250 * 1000));
    const QString output = QString::fromLocal8Bit(ctest.readAll());
    const QByteArray why = verdicts(output).toLocal8Bit();
    QVERIFY2(ctest.exitStatus() == QProcess::NormalExit && ctest.exitCode() == 0, why.constData());
    QVERIFY2(output.contains(QLatin1String("100% tests passed, 0 tests failed out of 2")), why.constData());
    // Run on the screen, not skipped for want of one.
    QVERIFY2(output.contains(
                 QLatin1String("PASS   : TestWelcomeGUI::shownFromACommandThreadOnTheApplicationThread()")),
             why.constData());
    QVERIFY2(!output.contains(QLatin1String("SKIP   :")), why.constData());
}

QTEST_GUILESS_MAIN(TestScreenPlatform)
#include "tst_screenplatform.moc"
