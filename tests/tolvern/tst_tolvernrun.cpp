// Runs of the real updater, without a screen, over an installation in a temporary folder
// and the tests' TLS update server: what is fetched, installed, refused and left behind.

#include "UpdateTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::UpdateTestServer;

namespace {
// Used both as a folder below the server root and as the path in requests. Its parts repeat the
// product, path and platform that startUpdater() passes, so they must be changed together.
const char *const Channel = "tolvern/qel/stable/linux_x86_64";

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Reports failure by its result, so the caller can wrap it in QVERIFY and stop its own function.
bool writeFile(const QString &path, const QByteArray &data, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so no test runs on half a file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    // Set explicitly after writing, because the mode of a newly created file depends on the umask
    // and the tests compare exact modes.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the permission bits together with set-user-ID, set-group-ID and sticky. The -1 for a file
// that can't be examined equals no real mode.
int modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Real ELF bytes from the system, for a published file that has to pass as a program.
QByteArray elfProgram()
{
    return readFile(QStringLiteral("/bin/true"));
}
} // namespace

class TestTolvernRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Root;
    UpdateTestServer m_Server;
    // Serves the same folder as the first server and differs in its certificate, which names
    // another host.
    UpdateTestServer m_WrongHost;
    QString m_Cert;
    QString m_WrongCert;

    QString serverRoot() const { return m_Root.filePath("srv"); }
    QString channel() const { return serverRoot() + '/' + Channel; }
    QString install() const { return m_Root.filePath("install"); }
    QString tmp() const { return m_Root.filePath("tmp"); }

    // Publishes the files (path → content) with their sums; extra lines are added as
    // they are; wrongSums lists paths whose listed digest does not match.
    void publish(const QMap<QString, QByteArray> &files, const QByteArray &extraLines = QByteArray(),
                 const QStringList &wrongSums = QStringList())
    {
        // Each call replaces the whole channel, so files published by an earlier test are no
        // longer served.
        QDir(channel()).removeRecursively();
        // The list starts with a comment line, so every run also has to get past one.
        QByteArray list = "# the list\n";
        // A QMap is walked in key order, so the list is sorted by path whatever order the test
        // wrote. mismatchStopsEverything() relies on a, b, c.
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            QVERIFY(writeFile(channel() + "/files/" + it.key(), it.value()));
            // These lines end in CR LF, while the extra lines bring their own ending. A wrong sum
            // is a well-formed digest of other content, so the line itself stays valid.
            list += (wrongSums.contains(it.key()) ? md5("other") : md5(it.value())) + " *" + it.key().toUtf8() + "\r\n";
        }
        QVERIFY(writeFile(channel() + "/md5sums.txt", list + extraLines));
    }

    // Rewrites the whole settings file, which the updater finds through XDG_CONFIG_HOME. A later
    // call replaces the server and anchor that init() has set; an empty cafile leaves the updater
    // without an anchor of its own.
    void configure(int port, const QString &cafile)
    {
        QVERIFY(writeFile(m_Root.filePath("config/Yelmar IT/tolvern.conf"),
                          QString("[General]\nserver=127.0.0.1:%1\ncafile=%2\n").arg(port).arg(cafile).toUtf8()));
    }

    struct Result
    {
        // Stays -1 until a run has ended; runUpdater() then sets the exit code, or -2 for a
        // process that crashed or was killed.
        int exitCode = -1;
        QString log;
    };

    // Blocks until the updater has ended. After 60 seconds it is killed, which counts as a crash
    // and gives -2, so a hanging run fails the exit code comparison and doesn't hold up the tests.
    Result runUpdater(const QStringList &extra = {})
    {
        QProcess process;
        startUpdater(process, extra);
        Result result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.log = QString::fromLocal8Bit(process.readAll());
        return result;
    }

    // Separate from runUpdater() so that a test can keep the process and kill it halfway. It
    // returns without waiting for the start.
    void startUpdater(QProcess &process, const QStringList &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Everything the updater would look up in the user's environment is pointed below the
        // test's root: temporary files, settings and runtime folder. Real settings can't influence
        // a run, and leftovers can be counted.
        env.insert("TMPDIR", tmp());
        env.insert("XDG_CONFIG_HOME", m_Root.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", m_Root.filePath("runtime"));
        env.insert("XDG_CONFIG_DIRS", m_Root.filePath("system-config"));
        // The path where the test plug-in's record is expected; actions() reads it after the run.
        env.insert("TOLVERN_TEST_RECORD", m_Root.filePath("plugin-record.txt"));
        // No such file is created, so the system's usual anchor file can't make a certificate
        // acceptable.
        env.insert("SSL_CERT_FILE", m_Root.filePath("no-system-anchors.pem"));
        process.setProcessEnvironment(env);
        // Standard output and error arrive as one stream, so the log holds both in a single text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // QEL_BIN_DIR must be set by whoever starts the tests. The extra arguments come last, so a
        // test can give "--platform=" after the default value.
        process.start(qEnvironmentVariable("QEL_BIN_DIR") + "/tolvern",
                      QStringList{"--dir=" + install(), "--product=qel", "--platform=linux_x86_64", "--path=stable"} + extra);
    }

    void clearTmp()
    {
        QDir(tmp()).removeRecursively();
        QDir().mkpath(tmp());
    }

    // Hidden entries count as well, so a leftover whose name starts with a dot doesn't go
    // unnoticed.
    QStringList leftInTmp() const
    {
        return QDir(tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(serverRoot()));
        QVERIFY(QDir().mkpath(m_Root.filePath("runtime")));
        // A runtime folder must be accessible to its owner only; Qt complains about wider
        // permissions, and that would end up in the log.
        QVERIFY(QFile::setPermissions(m_Root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString certs = m_Root.filePath("certs");
        const QString wrong = m_Root.filePath("wrong");
        QVERIFY(QDir().mkpath(certs) && QDir().mkpath(wrong));
        QVERIFY(UpdateTestServer::makeCertificate(certs, "IP:127.0.0.1"));
        QVERIFY(UpdateTestServer::makeCertificate(wrong, "DNS:wrong.example"));
        m_Cert = certs + "/cert.pem";
        m_WrongCert = wrong + "/cert.pem";
        QVERIFY(m_Server.start(serverRoot(), m_Root.filePath("server.log"), {}, certs));
        QVERIFY(m_WrongHost.start(serverRoot(), m_Root.filePath("wrong.log"), {}, wrong));
    }

    // Runs before every test and every data row, so each starts from the same two files and the
    // working server.
    void init()
    {
        QDir(install()).removeRecursively();
        QDir(tmp()).removeRecursively();
        QVERIFY(QDir().mkpath(tmp()));
        // 0750 is neither of the modes that new files get, 0644 and 0755, so a replaced file that
        // keeps it shows that the old bits were carried over.
        QVERIFY(writeFile(install() + "/bin/qel", "old program", 0750));
        QVERIFY(writeFile(install() + "/share/readme.txt", "readme"));
        configure(m_Server.port(), m_Cert);
    }

    // Also runs after each data row. A test that leaves something in the temporary folder on
    // purpose must remove it itself.
    void cleanup()
    {
        // Neither the private copy nor the work folder outlives a run.
        QCOMPARE(leftInTmp(), QStringList());
    }

    void upToDate()
    {
        publish({{"bin/qel", "old program"}, {"share/readme.txt", "readme"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.log.contains("Your installation is up to date"), qPrintable(result.log));
        QVERIFY(result.log.contains("I'm the parent"));
        const auto requests = m_Server.requests();
        QVERIFY(!requests.isEmpty());
        const QString raw = requests.last().value("request").toString();
        QVERIFY2(raw.contains("User-Agent: QEL/1.0\r\n"), qPrintable(raw));
        // The checksum list is the last thing requested, so no file was fetched after it.
        QCOMPARE(requests.last().value("path").toString(), QString("/") + Channel + "/md5sums.txt");
    }

    // Covers one changed file, one unchanged and two new ones in folders that don't exist yet, one
    // of them a program and one plain text.
    void changedAndNewFiles()
    {
        const QByteArray program = elfProgram();
        publish({{"bin/qel", "new program"},
                 {"share/readme.txt", "readme"},
                 {"lib/new/libx.so", program},
                 {"share/new/notes.txt", "notes"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 0);
        // The last line says what happened, once.
        QVERIFY2(result.log.trimmed().endsWith("The update finished"), qPrintable(result.log));
        QCOMPARE(readFile(install() + "/bin/qel"), QByteArray("new program"));
        // 0750 comes from init(); the server's list carries no modes.
        QCOMPARE(modeOf(install() + "/bin/qel"), 0750); // the replaced file's bits
        QCOMPARE(readFile(install() + "/lib/new/libx.so"), program);
        QCOMPARE(modeOf(install() + "/lib/new/libx.so"), 0755); // a new program
        QCOMPARE(modeOf(install() + "/share/new/notes.txt"), 0644);
        QVERIFY(!QFile::exists(install() + "/bin/qel.bak"));
        const int creating = result.log.indexOf("Creating direcotry '" + install() + "/share/new'");
        QVERIFY(creating >= 0);
        // Also fails when the second message is absent, since indexOf() then gives -1, which is
        // never greater than creating.
        QVERIFY(creating < result.log.indexOf("New file 'share/new/notes.txt' successfully installed"));
        QVERIFY(result.log.contains("File 'bin/qel' successfully installed"));
    }

    // a.txt is good, b.txt has a wrong sum and c.txt comes after it. c.txt is never requested, and
    // a.txt is not installed either, because installing waits until the downloads have all been
    // checked.
    void mismatchStopsEverything()
    {
        publish({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}, QByteArray(), {"b.txt"});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.log.contains("Calculated checksum of downloaded file 'b.txt' differs from remote one."),
                 qPrintable(result.log));
        QVERIFY(result.log.contains("Update aborted"));
        QVERIFY2(result.log.trimmed().endsWith(
                     "The update failed: Calculated checksum of downloaded file 'b.txt' differs from remote one."),
                 qPrintable(result.log));
        // No other test here uses these names, so requests the shared server recorded earlier
        // can't disturb the check.
        const QStringList paths = m_Server.requestedPaths();
        QVERIFY(paths.contains(QString("/") + Channel + "/files/b.txt"));
        QVERIFY(!paths.contains(QString("/") + Channel + "/files/c.txt"));
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            QVERIFY(!QFile::exists(install() + '/' + name));
    }

    void pathsLeadingOutAreRefused()
    {
        const QString outside = m_Root.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, install() + "/out"));
        QVERIFY(writeFile(serverRoot() + "/x", "x")); // what "../x" would fetch
        // out/evil is really published with a matching sum and its text has nothing wrong, so only
        // the link in the installation can rule it out. The extra lines are refused for their
        // shape.
        publish({{"bin/qel", "old program"}, {"share/readme.txt", "readme"}, {"out/evil", "evil"}},
                md5("x") + " *../x\n" + md5("x") + " */etc/x\n" + md5("x") + " *tolvern/../x\n");
        const Result result = runUpdater();
        // Refused lines don't fail the run. The two files that remain in the list match, so it
        // ends as up to date.
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.log.contains("Invalid line: " + md5("x") + " *../x"), qPrintable(result.log));
        QVERIFY(result.log.contains("Your installation is up to date"));
        // An empty folder shows that nothing was written through the link.
        QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        for (const QString &path : m_Server.requestedPaths())
            QVERIFY2(!path.contains("files/../") && !path.contains("evil"), qPrintable(path));
    }

    void aKilledRunsFoldersGoAtTheNextStart()
    {
        // A server that answers the checksum list with its headers and then nothing: the
        // run waits there, with its private copy and work folder made, until it is killed.
        UpdateTestServer stalling;
        // The stall of 60 seconds is longer than the 30 allowed below for the request to arrive,
        // so the updater is still waiting when it is killed. The certificate folder is the main
        // server's, so m_Cert fits this one too.
        QVERIFY(stalling.start(serverRoot(), m_Root.filePath("stall.log"),
                               {"--fault", QString("/") + Channel + "/md5sums.txt=stall", "--stall", "60"},
                               QFileInfo(m_Cert).absolutePath()));
        configure(stalling.port(), m_Cert);
        publish({{"bin/qel", "old program"}, {"share/readme.txt", "readme"}});
        QProcess killed;
        startUpdater(killed);
        // The request is the sign that the updater has got as far as loading the list; killing it
        // earlier might leave fewer folders behind.
        QTRY_VERIFY_WITH_TIMEOUT(!stalling.requestedPaths().isEmpty(), 30000);
        // A kill can't be caught, so the updater has no chance to clean up.
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        const QStringList left = leftInTmp();
        QCOMPARE(left.size(), 2);
        // The filter must keep both names, so each leftover has one of the two prefixes and
        // exactly six characters after it.
        QCOMPARE(left.filter(QRegularExpression("^(vyr|tolvern)_\\w{6}$")).size(), 2);

        // Another instance's folder, alive (this process holds its lock), stays.
        const QString live = tmp() + "/vyr_live01";
        // "live01" has six characters, so the name has the same form as the leftovers and doesn't
        // set the folder apart.
        QVERIFY(QDir().mkpath(live) && ::chmod(QFile::encodeName(live).constData(), 0700) == 0);
        // O_CLOEXEC keeps the updater started below from inheriting the descriptor, so the lock
        // belongs to this process alone.
        const int lock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // LOCK_NB makes an unexpected holder fail the test at once instead of hanging it.
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
        QVERIFY(writeFile(live + "/.tolvern-run", ""));

        // Back to the server that answers, so that the second run can finish.
        configure(m_Server.port(), m_Cert);
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 0);
        for (const QString &name : left)
            QVERIFY2(result.log.contains("Removed " + tmp() + "/" + name + ", left by an earlier run that was stopped"),
                     qPrintable(result.log));
        // Both leftovers are gone, and so are the folders of the second run itself; only the
        // locked one remains.
        QCOMPARE(leftInTmp(), QStringList{"vyr_live01"});
        ::close(lock);
        // Removed by hand, since cleanup() demands an empty temporary folder.
        QDir(live).removeRecursively();
    }

    void plainHttpUrlIsRefused()
    {
        QProcess process;
        // The empty platform takes back the one startUpdater() passes, so that the given URL is
        // what counts. Nothing needs to listen on the port, because the URL is refused for its
        // scheme.
        const Result result = runUpdater({"--platform=", "--url=http://127.0.0.1:1/x/md5sums.txt"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.log.contains("'http://127.0.0.1:1/x/md5sums.txt' is not a valid update url - abort"),
                 qPrintable(result.log));
        QVERIFY2(result.log.trimmed().endsWith(
                     "The update failed: 'http://127.0.0.1:1/x/md5sums.txt' is not a valid update url - abort"),
                 qPrintable(result.log));
    }

    // The URL is well-formed https this time, so the refusal rests on the host, which is not the
    // configured 127.0.0.1.
    void otherHostIsRefused()
    {
        const Result result = runUpdater({"--platform=", "--url=https://example.invalid/x/md5sums.txt"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.log.contains("Invalid host 'example.invalid' selected - abort"), qPrintable(result.log));
    }

    void wrongHostCertificateIsRefused()
    {
        // The server's own certificate is given as the anchor, so it would be trusted; what is
        // left to refuse is the host name.
        configure(m_WrongHost.port(), m_WrongCert);
        publish({{"bin/qel", "new program"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.log.contains("Couldn't load update informations"), qPrintable(result.log));
        // The published file differs from the installed one, so a run that had gone through would
        // show here.
        QCOMPARE(readFile(install() + "/bin/qel"), QByteArray("old program"));
    }

    void untrustedCertificateIsRefused()
    {
        // The reverse of the test before: the host name fits, but no anchor is configured.
        configure(m_Server.port(), QString());
        publish({{"bin/qel", "new program"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.log.contains("Couldn't load update informations"), qPrintable(result.log));
        QCOMPARE(readFile(install() + "/bin/qel"), QByteArray("old program"));
    }

    // Files under tolvern/ are for the updater and not the installation. notes.txt is fetched but
    // not installed, while the file in the sub-folder extra is not even requested, since no action
    // asks for it.
    void supportFilesStayInTheWorkFolder()
    {
        publish({{"bin/qel", "old program"}, {"share/readme.txt", "readme"}, {"tolvern/notes.txt", "n"},
                 {"tolvern/extra/libplugin.so", "p"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.log.contains("Skipping plugin-update file: tolvern/extra/libplugin.so"), qPrintable(result.log));
        QVERIFY(!result.log.contains("tolvern/notes.txt is a new file"));
        QVERIFY(!QFile::exists(install() + "/tolvern/notes.txt"));
        QVERIFY(m_Server.requestedPaths().contains(QString("/") + Channel + "/files/tolvern/notes.txt"));
        QVERIFY(!m_Server.requestedPaths().contains(QString("/") + Channel + "/files/tolvern/extra/libplugin.so"));
    }

    // The record column holds the lines the test plug-in should have written, and stays empty
    // where it must not run. INSTALL and OUTSIDE_ABSOLUTE are replaced with real paths in
    // actions().
    void actions_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("record");

        // The full life of one successful call. The text "ok,b" is split at the comma, so the
        // plug-in gets two arguments and records "ok b".
        const QStringList called = {"startUp INSTALL", "arguments ok b", "run ok", "shutDown"};
        QTest::newRow("plug-in succeeds")
            << QByteArray("<update><preactions><plugin><description>Fixing</description>recorder.run(ok,b)</plugin>"
                          "</preactions></update>")
            << 0 << QStringList{" * Fixing", "Executing pre-actions", "plug-in started"} << true << called;
        // Without parentheses the plug-in is still called, with no arguments, which it records as
        // "none".
        QTest::newRow("no argument list")
            << QByteArray("<update><postactions><plugin>recorder.run</plugin></postactions></update>") << 0
            << QStringList{"Executing post-actions"} << true
            << QStringList{"startUp INSTALL", "arguments none", "run ok", "shutDown"};
        // A failed pre-action ends the update before any file is installed, but the plug-in is
        // still shut down properly.
        QTest::newRow("plug-in fails")
            << QByteArray("<update><preactions><plugin>recorder.run(fail)</plugin></preactions></update>") << 1
            << QStringList{"Update aborted"} << false
            << QStringList{"startUp INSTALL", "arguments fail", "run fail", "shutDown"};
        // Unlike a plain failure, a fatal one ends the updater at once, so the record has no
        // shutDown line.
        QTest::newRow("plug-in fatal")
            << QByteArray("<update><preactions><plugin>recorder.run(fatal)</plugin></preactions></update>") << 1
            << QStringList{"Fatal: plug-in gave up"} << false
            << QStringList{"startUp INSTALL", "arguments fatal", "run fatal"};
        // The call is written to fail. If the condition were not honoured, the run would end with
        // 1 and leave a record.
        QTest::newRow("missing value skips")
            << QByteArray("<update><preactions><plugin><ifexists>HKCU/Software/Vendor/Tool/Missing</ifexists>"
                          "recorder.run(fail)</plugin></preactions></update>")
            << 0 << QStringList{"Skipping plugin operation."} << true << QStringList();
        // A condition on a root other than the two the tests supply is passed over, so the plug-in
        // runs as if it weren't there.
        QTest::newRow("other root ignored")
            << QByteArray("<update><preactions><plugin><ifexists>HKCR/Software/</ifexists>recorder.run(ok,b)</plugin>"
                          "</preactions></update>")
            << 0 << QStringList() << true << called;
        // The text after "#" is the value expected, here the 2.1 that actions() stores. The second
        // condition ends in a slash and names a key instead of a value; both hold, so the plug-in
        // runs.
        QTest::newRow("expected text matches")
            << QByteArray("<update><preactions><plugin><ifexists>HKCU/Software/Vendor/Tool/Version#2.1</ifexists>"
                          "<ifexists>HKCU/Software/Vendor/</ifexists>recorder.run(ok,b)</plugin></preactions></update>")
            << 0 << QStringList() << true << called;
        // The value exists but holds the list a, b. It is not compared with "a": the condition
        // counts as unmet, and the update itself carries on.
        QTest::newRow("list is not a string")
            << QByteArray("<update><preactions><plugin><ifexists>HKCU/Software/Vendor/Tool/List#a</ifexists>"
                          "recorder.run(ok,b)</plugin></preactions></update>")
            << 0 << QStringList{"Invalid registry key type detected. Can only handly string values!", "Skipping plugin operation."}
            << true << QStringList();
        // The key exists because actions() stores a value further down, in Software/Vendor/Tool,
        // so the "not exists" condition is unmet.
        QTest::newRow("machine key present skips")
            << QByteArray("<update><preactions><plugin><ifnotexists>HKLM/Software/Vendor/</ifnotexists>"
                          "recorder.run(ok,b)</plugin></preactions></update>")
            << 0 << QStringList{"Skipping plugin operation."} << true << QStringList();
        // A plug-in that can't be found is an error and not a skip: the update stops before
        // installing.
        QTest::newRow("unknown plug-in")
            << QByteArray("<update><preactions><plugin>nothing.run</plugin></preactions></update>") << 1
            << QStringList{"Update-Plugin nothing was not found!", "Update aborted"} << false << QStringList();
        QTest::newRow("plug-in outside the work folder")
            << QByteArray("<update><preactions><plugin>../recorder.run</plugin></preactions></update>") << 1
            << QStringList{"Refused update-plugin '../recorder': the path has a \"..\" segment", "Update aborted"} << false
            << QStringList();
        QTest::newRow("plug-in library by an absolute path")
            << QByteArray("<update><preactions><plugin>/tmp/recorder.run(ok,b)</plugin></preactions></update>") << 1
            << QStringList{"Refused update-plugin '/tmp/recorder': the path is absolute", "Update aborted"} << false
            << QStringList();
        // Here it is the folder to download that leads out, so the refusal comes although the
        // plug-in name itself is fine.
        QTest::newRow("plug-in folder through a parent folder")
            << QByteArray("<update><preactions><plugin><download>../extra</download>recorder.run(ok,b)</plugin>"
                          "</preactions></update>")
            << 1 << QStringList{"Refused update-plugin folder '../extra': the path has a \"..\" segment", "Update aborted"}
            << false << QStringList();
        // The call has no dot, so it can't be split into a library and a function.
        QTest::newRow("plug-in call without a function")
            << QByteArray("<update><preactions><plugin>recorder</plugin></preactions></update>") << 1
            << QStringList{"Refused update-plugin call 'recorder': it names no library and function", "Update aborted"}
            << false << QStringList();
        // The folder is published as tolvern/extra, but the action and the log name it without the
        // tolvern/ part. The plug-in is then loaded from the folder just fetched.
        QTest::newRow("plug-in folder fetched")
            << QByteArray("<update><preactions><plugin><download>extra</download>extra/recorder.run(ok,b)</plugin>"
                          "</preactions></update>")
            << 0 << QStringList{" * Loading additional plugin update files.", "Downloading file: extra/recorder.so"}
            << true << called;
        // One action with good and bad names: share/readme.txt is deleted, an absent file inside
        // is passed over, and each bad name is refused with its reason while the run still ends
        // with 0. The outside names are refused whether or not they exist.
        QTest::newRow("delete")
            << QByteArray("<update><postactions><delete><description>Old files</description>"
                          "<filename>share/readme.txt</filename><filename>missing</filename>"
                          "<filename>../outside.txt</filename><filename>../missing-outside.txt</filename>"
                          "<filename>OUTSIDE_ABSOLUTE</filename><filename>./bin/qel</filename>"
                          "<filename>out/outside.txt</filename></delete></postactions></update>")
            << 0
            << QStringList{" * Old files", " * share/readme.txt",
                           "Refused to delete '../outside.txt': the path has a \"..\" segment",
                           "Refused to delete '../missing-outside.txt': the path has a \"..\" segment",
                           "Refused to delete 'OUTSIDE_ABSOLUTE': the path is absolute",
                           "Refused to delete './bin/qel': the path has a \".\" segment",
                           "Refused to delete 'out/outside.txt': the path leads out of INSTALL through a symbolic link"}
            << true << QStringList();
        QTest::newRow("delete of missing files says nothing")
            << QByteArray("<update><postactions><delete><description>Old files</description>"
                          "<filename>missing</filename></delete></postactions></update>")
            << 0 << QStringList() << true << QStringList();
    }
    void actions()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, exitCode);
        QFETCH(QStringList, logged);
        QFETCH(bool, installed);
        QFETCH(QStringList, record);

        // Lines from the row before must not count for this one, and a missing record has to mean
        // that the plug-in never ran.
        QFile::remove(m_Root.filePath("plugin-record.txt"));
        // Written afresh for every row, so that the comparison at the end shows whether any action
        // changed or deleted it.
        QVERIFY(writeFile(m_Root.filePath("outside.txt"), "keep"));
        // A link inside the installation to the folder that holds outside.txt.
        QFile::remove(install() + "/out");
        QVERIFY(QFile::link(m_Root.path(), install() + "/out"));
        xml.replace("OUTSIDE_ABSOLUTE", m_Root.filePath("outside.txt").toUtf8());
        logged.replaceInStrings("OUTSIDE_ABSOLUTE", m_Root.filePath("outside.txt"));
        logged.replaceInStrings("INSTALL", install());
        {
            // The block ends before the updater starts: QSettings writes its file when it is
            // destroyed, and the updater reads that file. The two files stand for the HKCU and
            // HKLM roots, in the folders named by XDG_CONFIG_HOME and XDG_CONFIG_DIRS.
            QSettings user(m_Root.filePath("config/tolvern/hkcu.ini"), QSettings::IniFormat);
            user.setValue("Software/Vendor/Tool/Version", "2.1");
            user.setValue("Software/Vendor/Tool/List", QStringList{"a", "b"});
            QSettings machine(m_Root.filePath("system-config/tolvern/hklm.ini"), QSettings::IniFormat);
            machine.setValue("Software/Vendor/Tool/InstallDir", "/opt");
        }
        const QByteArray plugin = readFile(TOLVERN_TEST_PLUGIN);
        // Also catches a plug-in that wasn't built, as readFile() would then return "<missing>".
        // The literal is split because the E would otherwise be read as a third hex digit.
        QVERIFY(plugin.startsWith("\x7f" "ELF"));
        // bin/qel differs from the installed one in every row, so its content afterwards tells
        // whether the update got as far as installing.
        publish({{"bin/qel", "new program"}, {"share/readme.txt", "readme"}, {"update.xml", xml},
                 {"tolvern/recorder.so", plugin}, {"tolvern/extra/recorder.so", plugin}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, exitCode);
        for (const QString &text : logged)
            QVERIFY2(result.log.contains(text), qPrintable(text + "\n---\n" + result.log));
        QCOMPARE(readFile(install() + "/bin/qel"), installed ? QByteArray("new program") : QByteArray("old program"));
        QCOMPARE(readFile(m_Root.filePath("outside.txt")), QByteArray("keep"));
        QStringList lines = QString::fromUtf8(readFile(m_Root.filePath("plugin-record.txt"))).split('\n', Qt::SkipEmptyParts);
        // No record file means that the plug-in was never started, which is compared as an empty
        // list.
        if (lines == QStringList{"<missing>"})
            lines.clear();
        // Drops the lines starting with "tempDir ", which are not among the expected ones.
        lines = lines.filter(QRegularExpression("^(?!tempDir )"));
        record.replaceInStrings("INSTALL", install());
        QCOMPARE(lines, record);
        if (QTest::currentDataTag() == QLatin1String("delete")) {
            QVERIFY(!QFile::exists(install() + "/share/readme.txt"));
            // Still there because "./bin/qel" was refused; resolved, it would have named this
            // file.
            QVERIFY(QFile::exists(install() + "/bin/qel"));
        }
        // Removes the link itself and not the folder it points to, which is the root of all the
        // test's files.
        QFile::remove(install() + "/out");
        if (QTest::currentDataTag() == QLatin1String("plug-in fatal"))
            clearTmp(); // a fatal line ends the updater at once, without its clean-up
    }

    void newChannelRestartsTheInstalledUpdater()
    {
        const QString record = m_Root.filePath("restarted.txt");
        QFile::remove(record);
        // A script stands in for the installed updater and writes the number of its arguments. The
        // published file has the same content, so the update has no reason to replace it.
        QVERIFY(writeFile(install() + "/tolvern", QString("#!/bin/sh\necho \"$#\" > '%1'\n").arg(record).toUtf8(), 0755));
        publish({{"bin/qel", "old program"}, {"share/readme.txt", "readme"}, {"tolvern", "#!/bin/sh\necho \"$#\" > '" + record.toUtf8() + "'\n"},
                 {"update.xml", "<update><path>next</path></update>"}});
        const Result result = runUpdater();
        QCOMPARE(result.exitCode, 0);
        // runUpdater() waits only for the process it started, so the restarted script may write
        // its file later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        // The shell creates the file before echo fills it, so its existence alone doesn't mean the
        // content is there. The 0 shows that the restart passes no arguments.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(record), QByteArray("0\n"), 5000);
    }
};

QTEST_GUILESS_MAIN(TestTolvernRun)
#include "tst_tolvernrun.moc"
