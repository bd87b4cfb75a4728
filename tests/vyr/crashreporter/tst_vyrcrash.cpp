// vyrCrash: only a crash folder the handler makes is accepted; without a screen it tells
// on standard error and leaves a receipt with its arguments.

#include "vyr/crash/ReportFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Starts the built vyrCrash program and judges it by its exit code, its standard error and the
// receipt file. makeFolder lays out a crash folder, run starts the program on it and turns its end
// into one number, and the tests compare that: 0 and a receipt for a good folder, 1 and no receipt
// for a refused one. The last test calls ReportFolder directly.
const QString Guid = QStringLiteral("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
}

class TestVyrCrash : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    // QEL_BIN_DIR has to name the folder with the built program. If it is not set, the start fails
    // and run returns -1.
    QString program() const { return qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/vyrCrash"); }

    // Returns the program's exit code, -1 if it did not start or end within 30 seconds, or -2 if
    // it crashed. The negative values cannot be mixed up with the expected 0 and 1. Errors are
    // filled in only if the program ended.
    int run(const QStringList &arguments, QByteArray *errors = nullptr)
    {
        QProcess reporter;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the program start on a machine without a display and keeps windows off a real one.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        reporter.setProcessEnvironment(environment);
        reporter.start(program(), arguments);
        if (!reporter.waitForFinished(30000))
            return -1;
        if (errors)
            *errors = reporter.readAllStandardError();
        return reporter.exitStatus() == QProcess::NormalExit ? reporter.exitCode() : -2;
    }

    // Creates missing parents too. Without a log the folder is right in name only.
    QString makeFolder(const QString &parent, const QString &name, bool withLog)
    {
        const QString folder = parent + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        if (withLog) {
            QFile log(folder + QStringLiteral("/qel.crashlog"));
            log.open(QIODevice::WriteOnly);
            // Two sections, so that the test can see where the program stops: the word "more"
            // belongs to the second and must not be printed.
            log.write("\n\nExcpetion Infos:\n================\n\n/x/qel caused an Access Violation (0x00000000c0000005)\n"
                      "\n\nSystem Infos:\n=============\n\nmore\n");
        }
        return folder;
    }

private slots:
    void acceptedFolderGetsAReceipt()
    {
        const QString folder = makeFolder(m_Dir.filePath(QStringLiteral("ok")), Guid, true);
        QByteArray errors;
        QCOMPARE(run({QStringLiteral("--dir=") + folder, QStringLiteral("--name=qel")}, &errors), 0);
        QVERIFY2(errors.contains("caused an Access Violation"), errors.constData());
        QVERIFY(!errors.contains("more"));
        QFile receipt(folder + QStringLiteral("/qel.receipt"));
        QVERIFY(receipt.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(receipt.readAll()), QStringLiteral("--dir=%1\n--name=qel\n").arg(folder));
        // The receipt names a private folder, so neither the group nor others may read it.
        QCOMPARE(int(receipt.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    }

    void refusedArguments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a GUID") << QStringLiteral("name");
        QTest::newRow("lower-case GUID") << QStringLiteral("lower");
        QTest::newRow("symbolic link") << QStringLiteral("link");
        QTest::newRow("no crash log") << QStringLiteral("nolog");
        QTest::newRow("name with a slash") << QStringLiteral("slash");
        QTest::newRow("no arguments") << QStringLiteral("none");
    }

    void refusedArguments()
    {
        QFETCH(QString, kind);
        const QString base = m_Dir.filePath(kind);
        QStringList arguments;
        // Each row with a folder breaks one condition and keeps the others, so a refusal can only
        // come from that one. The kind "none" matches no branch and leaves the list empty.
        if (kind == QLatin1String("name")) {
            arguments << QStringLiteral("--dir=") + makeFolder(base, QStringLiteral("report"), true)
                      << QStringLiteral("--name=qel");
        } else if (kind == QLatin1String("lower")) {
            arguments << QStringLiteral("--dir=") + makeFolder(base, Guid.toLower(), true) << QStringLiteral("--name=qel");
        } else if (kind == QLatin1String("link")) {
            // The target holds a log and the link has a proper GUID as its name; being a link is
            // all that is wrong.
            const QString target = makeFolder(base, QStringLiteral("target"), true);
            QVERIFY(QFile::link(target, base + QLatin1Char('/') + Guid));
            arguments << QStringLiteral("--dir=") + base + QLatin1Char('/') + Guid << QStringLiteral("--name=qel");
        } else if (kind == QLatin1String("nolog")) {
            arguments << QStringLiteral("--dir=") + makeFolder(base, Guid, false) << QStringLiteral("--name=qel");
        } else if (kind == QLatin1String("slash")) {
            // The folder is a good one here. Joined to it, "../qel" would lead to a file beside
            // the folder.
            arguments << QStringLiteral("--dir=") + makeFolder(base, Guid, true) << QStringLiteral("--name=../qel");
        }
        QCOMPARE(run(arguments), 1);
        // Searches from the parent folder down, so a receipt written through the link or one level
        // up would be found as well.
        QDirIterator files(base, {QStringLiteral("*.receipt")}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!files.hasNext());
    }

    void exceptionSection()
    {
        // Text without the heading gives an empty string. In the next line the blank lines before
        // the heading and the last line feed are cut off, and the section runs to the end because
        // no other follows.
        QCOMPARE(vyr::crash::ReportFolder::exceptionSectionOf("junk"), QString());
        QCOMPARE(vyr::crash::ReportFolder::exceptionSectionOf("\n\nExcpetion Infos:\nA\n"), QStringLiteral("Excpetion Infos:\nA"));
    }
};

QTEST_MAIN(TestVyrCrash)
#include "tst_vyrcrash.moc"
