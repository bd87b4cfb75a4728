// "crashme" from end to end: the program runs a script with "crashme", with a dump folder
// in its settings; it ends by SIGSEGV and leaves a crash folder with the crash log, the
// dump (its backtrace running through the support module) and the receipt of the real
// crash-report program.

#include "vyr/crash/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Runs the built qel program as a child process, so that its SIGSEGV ends the child and not the
// test, and then reads what the crash left on disk. The settings and the script have to be written
// and closed before the start, since the child gets both by path. Each later check builds on the
// one before: the end of the process, the single crash folder, then the log, the dump and the
// receipt in it.
class TestCrashMe : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void crashReportOfTheProgram()
    {
        if (!vyr::CrashHandler::isAvailable())
            QSKIP("Sanitizer build: the sanitizers handle the fault signals, the crash handler is not installed");
        const QString dumps = m_Dir.filePath(QStringLiteral("dumps"));
        const QString settingsPath = m_Dir.filePath(QStringLiteral("settings.ini"));
        QFile settings(settingsPath);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Fresh settings hold no day of a last update check, so the program would begin one at its
        // start; updatecheck=false keeps it out of this run.
        settings.write("[debug]\ndumpdir=" + QFile::encodeName(dumps) + "\n[settings]\nupdatecheck=false\n");
        settings.close();
        const QString scriptPath = m_Dir.filePath(QStringLiteral("crash.qelscript"));
        QFile script(scriptPath);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("crashme()\n");
        script.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), settingsPath);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        const QString qel = qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel");
        program.start(qel, {QStringLiteral("--script"), scriptPath});
        QVERIFY(program.waitForFinished(120000));
        // Read before the checks, so that a wrong kind of end is reported with all the child
        // printed, errors included.
        const QByteArray output = program.readAll();
        QVERIFY2(program.exitStatus() == QProcess::CrashExit, output.constData());
        // After a crash on Unix, QProcess gives the signal number as the exit code; a plain exit
        // with the same number would have failed the line above.
        QCOMPARE(program.exitCode(), SIGSEGV);

        // Nothing here creates the dump folder. If the program wrote nothing, the list is empty
        // and the size check fails before front() is called.
        const QStringList folders = QDir(dumps).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QString folder = dumps + QLatin1Char('/') + folders.front();
        QFile log(folder + QStringLiteral("/qel.crashlog"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logText = log.readAll();
        // The log puts the signal in Windows terms: 0xc0000005 is an access violation, and
        // location 0 a write through a null pointer.
        QVERIFY(logText.contains("ExceptionCode: 0xc0000005\n"));
        QVERIFY(logText.contains("Write to location 0000000000000000 caused an access violation.\n"));
        QVERIFY2(logText.contains("CrashedModule: " + QFile::encodeName(qEnvironmentVariable("QEL_BIN_DIR")) +
                                  "/plugins/libcaldrum.so\n"),
                 logText.left(1500).constData());
        QFile dump(folder + QStringLiteral("/qel.dmp"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QVERIFY2(dump.readAll().contains("libcaldrum.so"), "the backtrace runs through the support module");

        // The real crash-report program leaves its receipt when it has run.
        const QString receipt = folder + QStringLiteral("/qel.receipt");
        // The receipt comes from another process that may still run after qel has ended. The wait
        // is for content, as the file can exist while still empty; a new QFileInfo at each try
        // reads the size afresh.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(receipt).size() > 0, 20000);
        QFile receiptFile(receipt);
        QVERIFY(receiptFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(receiptFile.readAll()), QStringLiteral("--dir=%1\n--name=qel\n").arg(folder));
    }
};

QTEST_MAIN(TestCrashMe)
#include "tst_crashme.moc"
