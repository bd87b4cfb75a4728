// The update run in-process, over the tests' TLS server: the installation when one file
// operation fails (through the file-operation seam, since the tests may run as root, who
// passes every permission check), and the wait for a program file in use.

#include "tolvern/run/UpdateRun.h"
#include "tolvern/run/UpdateView.h"
#include "vyr/updater/log/Log.h"

#include "UpdateTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::UpdateTestServer;
using tolvern::UpdateRun;

namespace {
// The state is guarded by a mutex, so the run may report from another thread while the test polls
// get().
struct RecordingView : tolvern::UpdateView
{
    QMutex mutex;
    QString state; // "", "finish 0", "finish 1", "restart"
    void setProgress(int) override {}
    void setDownloadProgress(quint64, quint64) override {}
    void setAbortEnabled(bool) override {}
    void finish(const QString &failure) override
    {
        set(failure.isEmpty() ? "finish 0" : "finish 1");
        // Locked only after set() has returned, because set() takes the same mutex and QMutex is
        // not recursive; holding it across both would deadlock.
        QMutexLocker lock(&mutex);
        reason = failure;
    }
    QString reason;
    void restartNeeded() override { set("restart"); }
    void set(const QString &s)
    {
        QMutexLocker lock(&mutex);
        state = s;
    }
    QString get()
    {
        QMutexLocker lock(&mutex);
        return state;
    }
};

// Only the one path that a test names fails; every other rename and copy goes to the real
// operations, so the rest of the installation happens on disk.
struct FailingOperations : tolvern::FileOperations
{
    QString failRenameOf; // the target whose backup cannot be made
    QString failCopyTo;
    bool rename(const QString &from, const QString &to) override
    {
        // The comparison is by exact text, so failRenameOf must be spelled just as the run builds
        // the path. Left empty, it lets ordinary renames through.
        return from == failRenameOf ? false : FileOperations::rename(from, to);
    }
    bool copy(const QString &source, const QString &target, unsigned int mode) override
    {
        return target == failCopyTo ? false : FileOperations::copy(source, target, mode);
    }
};

// The log forwarder is a plain function without an object, so the lines it receives are kept here,
// under a mutex of their own.
QMutex s_LogMutex;
QStringList s_Logged;

void recordLine(const QString &text, unsigned int)
{
    QMutexLocker lock(&s_LogMutex);
    s_Logged.append(text);
}

QStringList loggedLines()
{
    QMutexLocker lock(&s_LogMutex);
    return s_Logged;
}

// The marker text keeps an absent file apart from an empty one in the comparisons.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}
} // namespace

class TestUpdateRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Root;
    // Declared after the temporary folder and so destroyed before it: the server is gone by the
    // time its files are removed.
    UpdateTestServer m_Server;
    QString m_Cert;

    QString install() const { return m_Root.filePath("install"); }
    // Mirrors the path part of the URL in configure(), below the folder srv that the server is
    // started on. The two must change together.
    QString channel() const { return m_Root.filePath("srv/tolvern/qel/stable/linux_x86_64"); }

    // The port is known only once the server has started, so this can't be called before
    // initTestCase() has done so. The server setting and the URL name the same host and port.
    void configure(UpdateRun &run)
    {
        run.dir = install();
        run.server = QString("127.0.0.1:%1").arg(m_Server.port());
        run.url = QString("https://127.0.0.1:%1/tolvern/qel/stable/linux_x86_64/md5sums.txt").arg(m_Server.port());
        run.caFile = m_Cert;
    }

private slots:
    void initTestCase()
    {
        // This file is never created, so the system's usual anchor file plays no part and trust
        // comes from the certificate set in configure().
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_Root.filePath("no-system-anchors.pem")));
        // Set before any run starts, so that work folders are made here, where installFailures()
        // can check that none is left.
        qputenv("TMPDIR", QFile::encodeName(m_Root.filePath("tmp")));
        QVERIFY(QDir().mkpath(m_Root.filePath("tmp")));
        const QString certs = m_Root.filePath("certs");
        QVERIFY(QDir().mkpath(certs));
        QVERIFY(UpdateTestServer::makeCertificate(certs, "IP:127.0.0.1"));
        m_Cert = certs + "/cert.pem";
        QVERIFY(QDir().mkpath(m_Root.filePath("srv")));
        QVERIFY(m_Server.start(m_Root.filePath("srv"), m_Root.filePath("server.log"), {}, certs));
    }

    void installFailures_data()
    {
        QTest::addColumn<QString>("failing"); // "rename" or "copy"
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QByteArray>("aAfter");
        QTest::addColumn<QByteArray>("bAfter");
        QTest::newRow("backup cannot be made: file skipped, the others installed")
            << "rename" << QStringList{"Couldn't create backup of file '" + install() + "/a.txt'", "Update aborted"}
            << QByteArray("old a") << QByteArray("new b");
        // a.txt is handled first. Its backup has already been made when the copy fails, so it is
        // moved back, and b.txt keeps its old content because the installation never gets to it.
        QTest::newRow("copy fails after the backup: backup restored, installation stops")
            << "copy" << QStringList{"Couldn't copy downloaded file as '" + install() + "/a.txt'", "Update aborted"}
            << QByteArray("old a") << QByteArray("old b");
    }
    void installFailures()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, logged);
        QFETCH(QByteArray, aAfter);
        QFETCH(QByteArray, bAfter);
        // Both rows share one installation path, so the files and backups of the row before must
        // go.
        QDir(install()).removeRecursively();
        writeFile(install() + "/a.txt", "old a");
        writeFile(install() + "/b.txt", "old b");
        // A stale backup sits where the backup of b.txt has to go. The first row shows that it
        // doesn't stop b.txt from being installed.
        writeFile(install() + "/b.txt.bak", "left from an earlier run");
        QByteArray list;
        for (const char *name : {"a.txt", "b.txt"}) {
            // The first letter of the name tells the contents apart: "new a" for a.txt and "new b"
            // for b.txt.
            const QByteArray content = QByteArray("new ") + name[0];
            writeFile(channel() + "/files/" + name, content);
            list += QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + " *" + name + "\n";
        }
        writeFile(channel() + "/md5sums.txt", list);

        RecordingView view;
        auto *operations = new FailingOperations;
        (failing == "rename" ? operations->failRenameOf : operations->failCopyTo) = install() + "/a.txt";
        // Emptied before the forwarder is set, so no line from the row before can satisfy this
        // one.
        s_Logged.clear();
        vyr::log::setForwarder(&recordLine);
        {
            UpdateRun run(&view);
            configure(run);
            run.setFileOperations(operations);
            run.start();
            // Both rows end in failure, even the one that installs b.txt: a single skipped file is
            // enough. The macro keeps the event loop turning while it waits.
            QTRY_COMPARE_WITH_TIMEOUT(view.get(), QString("finish 1"), 20000);
        }
        vyr::log::setForwarder(nullptr);
        for (const QString &text : logged)
            QVERIFY2(loggedLines().contains(text), qPrintable(text));
        QCOMPARE(readFile(install() + "/a.txt"), aAfter);
        QCOMPARE(readFile(install() + "/b.txt"), bAfter);
        // Holds in both rows for different reasons: in the first the backup was never made, in the
        // second it was renamed back.
        QVERIFY(!QFile::exists(install() + "/a.txt.bak"));
        if (bAfter == "new b")
            QVERIFY(!QFile::exists(install() + "/b.txt.bak")); // the old backup went first
        // Checked after the run object is gone, so its work folder must have been removed by then.
        QCOMPARE(QDir(m_Root.filePath("tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void lockWait()
    {
        const QString program = m_Root.filePath("sleep-copy");
        // QFile::copy() does not overwrite, so a copy already there would make the next step fail.
        QFile::remove(program);
        QVERIFY(QFile::copy("/bin/sleep", program));
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        RecordingView view;
        UpdateRun run(&view);
        QVERIFY(run.waitForExclusiveLock(program, 1)); // free while nothing runs it

        QProcess running;
        // Sleeps far longer than the checks below need, so the program is surely still in use
        // during them; it is killed afterwards.
        running.start(program, {"60"});
        QVERIFY(running.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!run.waitForExclusiveLock(program, 2)); // gives up after its tries
        // Two tries have one pause of a second between them; 900 ms leaves some room for timer
        // rounding.
        QVERIFY(timer.elapsed() >= 900); // one second between attempts
        running.kill();
        // The kill only sends the signal. Without this wait the process might still hold its
        // program file when the lock is tried again.
        running.waitForFinished();
        QVERIFY(run.waitForExclusiveLock(program, 2));

        QVERIFY(!run.waitForExclusiveLock(m_Root.filePath("missing"), 1)); // missing counts as locked
    }

    void abortEndsTheLockWait()
    {
        RecordingView view;
        UpdateRun run(&view);
        // Requested before the wait begins, so the wait must notice an abort that is already
        // pending. The file doesn't exist and can't be locked, so the quick return comes from the
        // abort.
        run.requestAbort();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!run.waitForExclusiveLock(m_Root.filePath("missing"), -1));
        QVERIFY(timer.elapsed() < 2000);
    }
};

QTEST_GUILESS_MAIN(TestUpdateRun)
#include "tst_updaterun.moc"
