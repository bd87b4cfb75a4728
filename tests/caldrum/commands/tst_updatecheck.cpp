// "updatecheck" against the tests' update server over verified TLS: what it logs, asks
// and fetches for each build number and checksum list, and how the updater is started.

#include "caldrum/NativeCommands.h"
#include "caldrum/SupportSettings.h"
#include "caldrum/commands/UpdateCheck.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/util/Exception.h"
#include "kernel/util/io/MD5.h"

#include "CapturedLog.h"
#include "UpdateTestServer.h"
#include "launcher/QelProcess.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using testsupport::UpdateTestServer;
using vyr::commands::support::UpdateCheck;

namespace {

// The running program counts as build 1810, so the rows serving 1809, 1810 and 1811 are an older,
// the same and a newer build.
class Description : public qel::main::ProgrammDescription
{
public:
    int getBuildNumber() const override { return 1810; }
};

// Creates the folders above the file and replaces old content; false when the file cannot be
// opened or takes fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One start of the updater as the check asked for it; the seam set in initTestCase() records it
// instead of starting a process.
struct Started
{
    QString program;
    QStringList arguments;
    QString directory;
};

} // namespace

// The checks run inside the test process. The seams set in initTestCase() record questions,
// process starts and commands, so no updater starts and "exit" does not end the test. A slot puts
// the server's files in place with serve(), sets m_Answer where it matters, calls run() and then
// looks at the records. Slots that change a seam, a limit, the environment or the server setting
// put it back before they check the result, because a failed QVERIFY leaves the slot at once and
// would pass the change on to the next one.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Declared after m_Dir and so destroyed before it: the server is stopped before its folder and
    // log are deleted.
    UpdateTestServer m_Server;
    QString m_Install;
    QString m_Files; // the server's folder of this platform
    Description m_Description;

    // Recorded by the seams.
    QStringList m_Questions;
    // The question seam reads this when it is called, so setting it before run() is enough.
    QMessageBox::StandardButton m_Answer = QMessageBox::No;
    QList<Started> m_Started;
    QStringList m_Commands;

    // The digest of an installed file, computed when asked for, so the rows need no fixed digests.
    QString md5Of(const QString &relative)
    {
        QFile file(m_Install + QLatin1Char('/') + relative);
        file.open(QIODevice::ReadOnly);
        return qel::util::MD5::calc(&file);
    }

    // Serves the files; a null text removes the file (the server answers 404).
    void serve(const QByteArray &build, const QByteArray &list, const QByteArray &changeLog = "Fixed things")
    {
        const QList<QPair<QString, QByteArray>> files = {
            {QStringLiteral("build.txt"), build}, {QStringLiteral("md5sums.txt"), list}, {QStringLiteral("changelog.txt"), changeLog}};
        for (const auto &file : files) {
            // Removed first in every case, so a file of an earlier row cannot stay behind when the
            // text is null. Null and empty differ: an empty text that is not null is still
            // written, as an empty file.
            QFile::remove(m_Files + QLatin1Char('/') + file.first);
            if (!file.second.isNull())
                QVERIFY(writeFile(m_Files + QLatin1Char('/') + file.first, file.second));
        }
    }

    // Fills the placeholders with the digests of the installed files: "{qel} *qel" becomes 32 hex
    // digits followed by " *qel", the line format of md5sum in binary mode.
    QByteArray listWith(QByteArray text)
    {
        text.replace("{qel}", md5Of(QStringLiteral("qel")).toLatin1());
        text.replace("{lib}", md5Of(QStringLiteral("plugins/libx.so")).toLatin1());
        return text;
    }

    // Runs a check; the reason when it failed, an empty text when it ended well.
    QString run()
    {
        // The records hold just the latest run, so a slot can compare them as a whole.
        m_Questions.clear();
        m_Started.clear();
        m_Commands.clear();
        UpdateCheck check;
        try {
            check.execute();
        } catch (const qel::Exception &failure) {
            // Only the kernel's own exception counts as a failed check; another type would leave
            // run() and fail the test.
            return failure.getMessage();
        }
        return QString();
    }

    // Begins and ends with a slash, so a file name can be appended to give the path of a request;
    // its 26 characters are also what is cut off to get the name back.
    QString platformFolder() const { return QStringLiteral("/tolvern/qel/linux_x86_64/"); }

private slots:
    void initTestCase()
    {
        // Comes first, as the server address below is written through qelSettings() and must go to
        // the temporary file.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        qel::main::Overseer::getInstance()->setProgrammDescription(&m_Description);
        m_Install = m_Dir.filePath(QStringLiteral("install"));
        QVERIFY(writeFile(m_Install + QStringLiteral("/qel"), "the program"));
        QVERIFY(writeFile(m_Install + QStringLiteral("/plugins/libx.so"), "a library"));
        // This file and "secret", which lies beside the installation, really exist with content of
        // their own. The rows about them can so tell a file that is passed over from one that is
        // not there.
        QVERIFY(writeFile(m_Install + QStringLiteral("/.hidden"), "not listed"));
        QVERIFY(writeFile(m_Dir.filePath(QStringLiteral("secret")), "outside"));
        UpdateCheck::setInstallationDirectory(m_Install);

        const QString root = m_Dir.filePath(QStringLiteral("root"));
        m_Files = root + QStringLiteral("/tolvern/qel/linux_x86_64");
        QVERIFY(QDir().mkpath(m_Files));
        const QString certs = m_Dir.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(certs));
        // The checks reach the server by its address, so the certificate has to name the IP; a DNS
        // name would not match.
        QVERIFY(UpdateTestServer::makeCertificate(certs, QStringLiteral("IP:127.0.0.1")));
        // OpenSSL takes its trusted certificates from this variable's file. The self-signed
        // certificate becomes its own root, which lets the checks verify the server instead of
        // turning verification off.
        qputenv("SSL_CERT_FILE", QFile::encodeName(certs + QStringLiteral("/cert.pem")));
        // start() returns true only once the script has printed its port, so port() can be used in
        // the next line.
        QVERIFY(m_Server.start(root, m_Dir.filePath(QStringLiteral("requests.log")), {}, certs));
        qelSettings()->setValue(vyr::support::UpdateServerKey, QStringLiteral("127.0.0.1:%1").arg(m_Server.port()));

        // Title and text are joined by a bar, so one comparison covers both.
        UpdateCheck::setQuestion([this](const QString &title, const QString &text) {
            m_Questions << title + QLatin1Char('|') + text;
            return m_Answer;
        });
        // Reports a successful start, which the check needs to go on to "exit"; the last argument
        // is left unwritten.
        UpdateCheck::setProcessStart([this](const QString &program, const QStringList &arguments,
                                            const QString &directory, int *) {
            m_Started.append({program, arguments, directory});
            return true;
        });
        vyr::support::NativeCommands::setRunner([this](const QString &line) {
            m_Commands << line;
            return true;
        });
    }

    // The seams capture this object, and the Overseer was given the address of a member; all are
    // taken back before the object is destroyed.
    void cleanupTestCase()
    {
        UpdateCheck::setQuestion({});
        UpdateCheck::setProcessStart({});
        vyr::support::NativeCommands::setRunner({});
        qel::main::Overseer::getInstance()->setProgrammDescription(nullptr);
    }

    void baseAddress()
    {
        // The setting holds only host and port; scheme and folder are added by the command. There
        // is no slash at the end, unlike in platformFolder().
        QCOMPARE(UpdateCheck::baseUrl().toString(),
                 QStringLiteral("https://127.0.0.1:%1/tolvern/qel/linux_x86_64").arg(m_Server.port()));
    }

    void cases_data()
    {
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<QByteArray>("list");
        // The whole reason when "fails" is set, otherwise a part of the log or of the console.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("listFetched");
        QTest::addColumn<bool>("fails");

        // The placeholders stay in the row and are filled by listWith() when it runs.
        const QByteArray same = "{qel} *qel\n{lib} *plugins/libx.so\n";
        const QByteArray zeros = "00000000000000000000000000000000";
        QTest::newRow("same build, same files") << QByteArray("1810") << same
                                                << QStringLiteral("Your installation is up to date") << false << true << false;
        QTest::newRow("same build, one changed file")
            << QByteArray("1810") << QByteArray("{qel} *qel\n" + zeros + " *plugins/libx.so\n")
            << QStringLiteral("Your local version of plugins/libx.so is outdated") << true << true << false;
        // The build number alone is enough for the question; the list is fetched all the same.
        QTest::newRow("newer build, same files") << QByteArray("1811") << same
                                                 << QStringLiteral("There is a new version (1811) available.") << true
                                                 << true << false;
        // Ends well after the build number: no list is fetched and nothing is asked.
        QTest::newRow("older build") << QByteArray("1809") << same
                                     << QStringLiteral("Your version is newer than the public available.") << false
                                     << false << false;
        QTest::newRow("build with blanks and CRLF") << QByteArray(" 1810\r\n") << same
                                                    << QStringLiteral("Your installation is up to date") << false << true << false;
        QTest::newRow("build not a number") << QByteArray("abc") << same
                                            << QStringLiteral("Couldn't analyse remote build number (abc)") << false
                                            << false << true;
        // A server's text is quoted by its start, on one line: never the whole body.
        QTest::newRow("build not a number, quoted on one line")
            << QByteArray("12a<b>x</b>\nmore\n") << same
            << QStringLiteral("Couldn't analyse remote build number (12a<b>x</b>\\nmore)") << false << false << true;
        // The quote keeps the first 40 characters: 5 for "1810x", three times 9 for a tag group
        // with its line break, and 8 for the last group. The body has 905 bytes, below the limit
        // of 1024, so it is the quoting that shortens it here.
        QTest::newRow("build not a number, only its start quoted")
            << QByteArray("1810x" + QByteArray("<b>A</b>\n").repeated(100)) << same
            << QStringLiteral("Couldn't analyse remote build number (1810x<b>A</b>\\n<b>A</b>\\n<b>A</b>\\n<b>A</b>...)")
            << false << false << true;
        // 5 + 100000 * 9 = 900005 bytes: refused for its size, with none of the text quoted.
        QTest::newRow("build file larger than a build number")
            << QByteArray("1810x" + QByteArray("<b>A</b>\n").repeated(100000)) << same
            << QStringLiteral("Couldn't check build version: The server's answer is larger than 1024 bytes") << false
            << false << true;
        // A null text: serve() leaves build.txt out and the server answers 404. Without a build
        // number the check cannot go on, so the list is not asked for.
        QTest::newRow("no build file") << QByteArray() << same
                                       << QStringLiteral(
                                              "Couldn't check build version: Response Code from update server was 404")
                                       << false << false << true;
        QTest::newRow("no checksum list: not called up to date")
            << QByteArray("1810") << QByteArray()
            << QStringLiteral("Couldn't check the installed files: Response Code from update server was 404") << false
            << true << true;
        // The same 404 as in the row before, but the newer build has already settled the answer,
        // so it is no failure here.
        QTest::newRow("newer build, no checksum list: offered all the same")
            << QByteArray("1811") << QByteArray() << QStringLiteral("There is a new version (1811) available.") << true
            << true << false;
        // The digest is not that of the library: had the line been read, the library would be
        // reported as outdated. Only the line for qel counts.
        QTest::newRow("upper-case digest ignored")
            << QByteArray("1810") << QByteArray("ABCDEF0123456789ABCDEF0123456789 *plugins/libx.so\n{qel} *qel\n")
            << QStringLiteral("Your installation is up to date") << false << true << false;
        // Had the line been read, its path would be reported as a new file.
        QTest::newRow("path with a blank ignored")
            << QByteArray("1810") << QByteArray(zeros + " *plugins/lib x.so\n{qel} *qel\n")
            << QStringLiteral("Your installation is up to date") << false << true << false;
        // "./qel" and "qel" are one entry. The wrong digest comes first and is replaced by the
        // right one; the next row turns the order round and ends as outdated, naming the file
        // without "./".
        QTest::newRow("./ and the later line wins")
            << QByteArray("1810") << QByteArray(zeros + " *./qel\n{qel} *qel\n")
            << QStringLiteral("Your installation is up to date") << false << true << false;
        QTest::newRow("the later line wins over ./")
            << QByteArray("1810") << QByteArray("{qel} *qel\n" + zeros + " *./qel\n")
            << QStringLiteral("Your local version of qel is outdated") << true << true << false;
        // The digest is right, yet the path is not turned into plugins/libx.so, so the entry
        // counts as a file the installation does not have.
        QTest::newRow("backslashes never match")
            << QByteArray("1810") << QByteArray("{lib} *plugins\\libx.so\n")
            << QStringLiteral("plugins\\libx.so seems to be a new file") << true << true << false;
        QTest::newRow("missing file") << QByteArray("1810") << QByteArray("{qel} *new/file.txt\n")
                                      << QStringLiteral("new/file.txt seems to be a new file") << true << true << false;
        // The file exists and its digest differs from the one listed, so opening it would have
        // given "outdated". "New file" shows that it was not compared. The row for .hidden works
        // the same way.
        QTest::newRow("outside the installation is never opened")
            << QByteArray("1810") << QByteArray("{qel} *../secret\n")
            << QStringLiteral("../secret seems to be a new file") << true << true << false;
        QTest::newRow("hidden files are not local files")
            << QByteArray("1810") << QByteArray("{qel} *.hidden\n") << QStringLiteral(".hidden seems to be a new file")
            << true << true << false;
    }

    void cases()
    {
        QFETCH(QByteArray, build);
        QFETCH(QByteArray, list);
        QFETCH(QString, message);
        QFETCH(bool, asked);
        QFETCH(bool, listFetched);
        QFETCH(bool, fails);
        // A null list has to stay null for serve() to leave the file out.
        serve(build, list.isNull() ? QByteArray() : listWith(list));
        // The request log and the console grow over the whole test; the counts taken before the
        // run cut out what belongs to this row.
        const int before = m_Server.requests().size();
        m_Answer = QMessageBox::No;
        testsupport::CapturedLog log;
        const int consoleBefore = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        const QString failure = run();
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(consoleBefore);
        if (fails) {
            // A failure is compared as a whole text, so an added or lost prefix shows too.
            QCOMPARE(failure, message);
            QVERIFY(!log.sink->contains(QStringLiteral("Your installation is up to date")));
        } else {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // The message may be in the log or on the console; either will do.
            QVERIFY2(log.sink->contains(message) || console.join(QLatin1Char('\n')).contains(message),
                     qPrintable(console.join(QLatin1Char('\n'))));
        }
        QCOMPARE(m_Questions.size(), asked ? 1 : 0);
        QVERIFY(m_Started.isEmpty()); // answered No
        const QStringList paths = m_Server.requestedPaths().mid(before);
        const QString base = QStringLiteral("/tolvern/qel/linux_x86_64/");
        // The order is fixed: the change log is asked for before the build number, in failing rows
        // too.
        QCOMPARE(paths.mid(0, 2), QStringList({base + "changelog.txt", base + "build.txt"}));
        QCOMPARE(paths.contains(base + "md5sums.txt"), listFetched);
        // The day is stored for every row, so a failed check counts as that day's check as well.
        QCOMPARE(qelSettings()->value(vyr::support::LastUpdateCheckKey).toDate(), QDate::currentDate());
    }

    void yesStartsTheUpdaterAndExits()
    {
        serve("1811", listWith("{qel} *qel\n"), "<b>New</b> things");
        QVERIFY(writeFile(m_Install + QStringLiteral("/tolvern"), "#!/bin/sh\n"));
        QFile(m_Install + QStringLiteral("/tolvern")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_Answer = QMessageBox::Yes;
        run();
        // The change log goes into the question as it was served, tags included, between the first
        // line and the question itself.
        QCOMPARE(m_Questions, QStringList(QStringLiteral("Update|A new version is available\n<b>New</b> things\n"
                                                         "Would you like to close and start the update now?")));
        QCOMPARE(m_Started.size(), 1);
        QCOMPARE(m_Started.front().program, m_Install + QStringLiteral("/tolvern"));
        QCOMPARE(m_Started.front().directory, m_Install);
        QCOMPARE(m_Started.front().arguments,
                 QStringList({QStringLiteral("--name=") + QCoreApplication::applicationName(),
                              QStringLiteral("--dir=") + m_Install, QStringLiteral("--platform=linux_x86_64"),
                              QStringLiteral("--program=qel"),
                              QStringLiteral("--exec=") + QCoreApplication::applicationFilePath()}));
        QCOMPARE(m_Commands, QStringList(QStringLiteral("exit")));
        QFile::remove(m_Install + QStringLiteral("/tolvern"));
    }

    void missingUpdater()
    {
        serve("1811", listWith("{qel} *qel\n"));
        m_Answer = QMessageBox::Yes;
        testsupport::CapturedLog log;
        run();
        QVERIFY(log.sink->contains(QStringLiteral("Update program was not found - abort"), 2000));
        QVERIFY(m_Started.isEmpty());
        QVERIFY(m_Commands.isEmpty());
    }

    void unwritableInstallationStartsNothing()
    {
        if (::geteuid() == 0)
            QSKIP("Running as root: every folder is writable");
        serve("1811", listWith("{qel} *qel\n"));
        QVERIFY(writeFile(m_Install + QStringLiteral("/tolvern"), "#!/bin/sh\n"));
        QFile(m_Install + QStringLiteral("/tolvern")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QFile(m_Install).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        m_Answer = QMessageBox::Yes;
        testsupport::CapturedLog log;
        run();
        QFile(m_Install).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(m_Install + QStringLiteral("/tolvern"));
        QVERIFY(log.sink->contains(QStringLiteral("Couldn't create child process 13\n"), 2000));
        QVERIFY(m_Started.isEmpty());
        QVERIFY(m_Commands.isEmpty());
    }

    void withoutAScreenTheAnswerIsNo()
    {
        serve("1811", listWith("{qel} *qel\n"));
        UpdateCheck::setQuestion({});
        testsupport::CapturedLog log;
        run();
        UpdateCheck::setQuestion([this](const QString &title, const QString &text) {
            m_Questions << title + QLatin1Char('|') + text;
            return m_Answer;
        });
        QVERIFY(log.sink->contains(QStringLiteral("answered No"), 2000));
        QVERIFY(m_Started.isEmpty());
    }

    void untrustedServerFailsTheCheck()
    {
        serve("1811", listWith("{qel} *qel\n"));
        const QByteArray trusted = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", "/nonexistent.pem");
        qputenv("SSL_CERT_DIR", QFile::encodeName(m_Dir.filePath(QStringLiteral("empty"))));
        const QString failure = run();
        qputenv("SSL_CERT_FILE", trusted);
        qunsetenv("SSL_CERT_DIR");
        QVERIFY2(failure.contains(QStringLiteral("Couldn't check build version: certificate verify failed")),
                 qPrintable(failure));
        QVERIFY(m_Questions.isEmpty());
    }

    // A server that stops answering in the middle of a file: the check as a whole ends at
    // its one deadline with the whole check's reason, and asks for no file once the time is
    // up. The slow file sends its headers and then nothing for longer than any deadline
    // here, so it is always the deadline that ends it, never a time-out of its own. The
    // files before it have the rest of the deadline: 5 s for two small local files is a
    // generous limit on a loaded machine, not a speed measure.
    void theWholeCheckHasOneDeadline_data()
    {
        QTest::addColumn<QString>("slowFile");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QString>("failure");
        QTest::newRow("change log") << QStringLiteral("changelog.txt") << 1000
                                    << QStringList{QStringLiteral("changelog.txt")}
                                    << QStringLiteral("The update check took longer than 1 seconds: it was stopped");
        QTest::newRow("checksum list")
            << QStringLiteral("md5sums.txt") << 5000
            << QStringList{QStringLiteral("changelog.txt"), QStringLiteral("build.txt"), QStringLiteral("md5sums.txt")}
            << QStringLiteral("Couldn't check the installed files: The update check took longer than 5 seconds: it "
                              "was stopped");
    }

    void theWholeCheckHasOneDeadline()
    {
        QFETCH(QString, slowFile);
        QFETCH(int, deadlineMs);
        QFETCH(QStringList, requested);
        QFETCH(QString, failure);
        serve("1810", listWith("{qel} *qel\n{lib} *plugins/libx.so\n"));
        UpdateTestServer slow;
        const QString log = m_Dir.filePath(QStringLiteral("slow-%1.log").arg(slowFile));
        QVERIFY(slow.start(m_Dir.filePath(QStringLiteral("root")), log,
                           {QStringLiteral("--fault"), platformFolder() + slowFile + QStringLiteral("=stall"),
                            QStringLiteral("--stall"), QStringLiteral("60")},
                           m_Dir.filePath(QStringLiteral("certs"))));
        const QVariant server = qelSettings()->value(vyr::support::UpdateServerKey);
        qelSettings()->setValue(vyr::support::UpdateServerKey, QStringLiteral("127.0.0.1:%1").arg(slow.port()));
        UpdateCheck::setDeadline(deadlineMs);
        const QString got = run();
        UpdateCheck::setDeadline(0);
        qelSettings()->setValue(vyr::support::UpdateServerKey, server);
        QCOMPARE(got, failure);
        QStringList paths;
        for (const QString &path : slow.requestedPaths())
            paths << path.mid(platformFolder().size());
        QCOMPARE(paths, requested);
        QVERIFY(m_Questions.isEmpty());
    }

    // Exit stops a check that waits for a server that never answers (a port that takes the
    // connection and never says a word): the program, whose script ends at once, ends long
    // before the check's own limits (30 s without progress, 60 s in all) and logs that the
    // check was stopped. 20 s is a generous ceiling for the start and the end of the program
    // on a loaded machine, not a speed measure.
    // A server that takes the connection and never says a word: the check fails once a step
    // made no progress for the stall time-out, naming why, and asks for no further file; its
    // whole deadline, far away here, is not waited for.
    void aSilentServerFailsTheCheckAtTheStallTimeOut()
    {
        QTcpServer silent; // listens, and without an event loop never takes a word
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QVariant server = qelSettings()->value(vyr::support::UpdateServerKey);
        qelSettings()->setValue(vyr::support::UpdateServerKey, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        UpdateCheck::setStallTimeout(500);
        UpdateCheck::setDeadline(600000);
        const QString got = run();
        UpdateCheck::setStallTimeout(0);
        UpdateCheck::setDeadline(0);
        qelSettings()->setValue(vyr::support::UpdateServerKey, server);
        QVERIFY2(got.startsWith(QStringLiteral("Couldn't reach the update server: ")), qPrintable(got));
        // The change log's connection only.
        int connections = 0;
        while (silent.waitForNewConnection(0)) {
            while (QTcpSocket *connection = silent.nextPendingConnection()) {
                delete connection;
                ++connections;
            }
        }
        QCOMPARE(connections, 1);
        QVERIFY(m_Questions.isEmpty());
    }

    void exitStopsTheCheck()
    {
        if (!QFile::exists(qelProgram()))
            QSKIP("the program qel is not built");
        QTcpServer silent; // listens, and without an event loop never takes a word
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // No day of a last check: the check starts with the program.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("settings.ini")),
                          "[settings]\nupdateserver=127.0.0.1:" + QByteArray::number(silent.serverPort())
                              + "\ndonotshowwelcome=true\nindentationbonjourdiscovery=false\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("run.qelscript")), "setenableupdatecheck(1)\n"));
        QElapsedTimer clock;
        clock.start();
        const QelRun run = runQel(qelProgram(),
                                  {QStringLiteral("--script"), folder.filePath(QStringLiteral("run.qelscript")),
                                   QStringLiteral("--quit")},
                                  folder.path(), folder.filePath(QStringLiteral("settings.ini")), 120000);
        const qint64 took = clock.elapsed();
        const QString output = run.lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.errors;
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(output));
        QVERIFY2(took < 20000, qPrintable(QStringLiteral("the program took %1 ms to end").arg(took)));
        QVERIFY2(run.errors.contains(QStringLiteral("The update check was stopped")), qPrintable(output));
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
