// The relaunch: which folders count as the updater's private copy, and what the copy is
// started with.

#include "tolvern/app/Relaunch.h"
#include "tolvern/app/RunFolders.h"
#include "tolvern/options/Options.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using tolvern::Relaunch;
using tolvern::RunFolders;

// Exercises the folder checks and the argument list behind the updater's relaunch, using real
// folders, links, modes and locks. TMPDIR points into a temporary folder of the test, and the
// folder slots place their cases there. The cleanup slot sets up live, stopped and foreign folders
// side by side, then releases the locks one by one and expects each folder to go only after its
// lock is free. The last slot compares the arguments built for the child process with a table.
class TestRelaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Temp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_Temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_Temp.path()));
    }

    void privateCopyFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        // Accepted: "vyr_" plus six characters, mode 0700, directly in the temporary folder. Each
        // of the rows below breaks one of these conditions.
        QTest::newRow("vyr_ 0700") << "vyr_a1B2c3" << 0700 << true;
        QTest::newRow("vyr_ 0755") << "vyr_a1B2c4" << 0755 << false;
        QTest::newRow("other name") << "tolvern_ab" << 0700 << false;
        QTest::newRow("too long") << "vyr_a1B2c3d" << 0700 << false;
    }
    void privateCopyFolders()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        const QString path = m_Temp.filePath(folder);
        QVERIFY(QDir().mkpath(path));
        // The mode mkpath gives depends on the umask, so it is set explicitly.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        // No file "tolvern" is created there; the answer has to come from the folder alone.
        QCOMPARE(Relaunch::isPrivateCopy(path + "/tolvern"), accepted);
    }

    void installationIsNeverAPrivateCopy()
    {
        // Name and mode both fit, but the folder lies one level below the temporary folder, inside
        // "install".
        const QString nested = m_Temp.filePath("install/vyr_zzzzzz");
        QVERIFY(QDir().mkpath(nested));
        QVERIFY(::chmod(QFile::encodeName(nested).constData(), 0700) == 0);
        QVERIFY(!Relaunch::isPrivateCopy(nested + "/tolvern"));
        // A link directly in the temporary folder with a fitting name must not make the nested
        // folder acceptable.
        QVERIFY(QFile::link(m_Temp.filePath("install/vyr_zzzzzz"), m_Temp.filePath("vyr_linkxx")));
        QVERIFY(!Relaunch::isPrivateCopy(m_Temp.filePath("vyr_linkxx/tolvern")));
    }

    void foldersOfStoppedRunsGoLiveOnesStay()
    {
        const QString temp = m_Temp.path();
        // A live run's folder, locked by this process, and one locked by another process.
        int live = -1;
        // The descriptor handed back holds the folder's lock, so the folder counts as live until
        // it is closed.
        const QString ownLive = RunFolders::create("vyr_", false, &live);
        QVERIFY(!ownLive.isEmpty());
        int other = -1;
        const QString otherLive = RunFolders::create("tolvern_", false, &other);
        QVERIFY(!otherLive.isEmpty());
        QProcess holder;
        // This process still holds the lock through "other", so flock has to wait. With --no-fork
        // it becomes cat instead of starting it as a child, and processId() stays valid for the
        // check below.
        holder.start("flock", {"--no-fork", otherLive, "cat"});
        if (!holder.waitForStarted(10000))
            QSKIP("the flock program is not there");
        ::close(other); // the other process takes the lock now, and then runs cat
        const QString comm = QString("/proc/%1/comm").arg(holder.processId());
        // The process is named "cat" only once flock has the lock. Cleaning up earlier could find
        // the folder unlocked, between the close above and the other process's lock.
        QTRY_VERIFY_WITH_TIMEOUT([&]() {
            QFile file(comm);
            return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "cat";
        }(), 10000);
        // Two stopped runs: a work folder with files in it and a private copy.
        QStringList stopped;
        for (const char *prefix : {"tolvern_", "vyr_"}) {
            int lock = -1;
            stopped.append(RunFolders::create(prefix, false, &lock));
            QVERIFY(!stopped.last().isEmpty());
            // A folder with contents shows that the removal is recursive.
            QVERIFY(QDir().mkpath(stopped.last() + "/sub"));
            QFile file(stopped.last() + "/sub/file");
            QVERIFY(file.open(QIODevice::WriteOnly));
            ::close(lock);
        }
        // Not ours to remove: unmarked, another mode, a link to a stopped run's folder
        // elsewhere, a name of another shape.
        const QString unmarked = temp + "/tolvern_unmark";
        // The name has the right shape and the mode is right; only the marker file is lacking.
        QVERIFY(QDir().mkpath(unmarked) && ::chmod(QFile::encodeName(unmarked).constData(), 0700) == 0);
        QTemporaryDir elsewhere;
        int lock = -1;
        // RunFolders::create follows TMPDIR, so the link's target is made outside the folder being
        // cleaned. The variable is restored at once for the rest of the slot.
        qputenv("TMPDIR", QFile::encodeName(elsewhere.path()));
        const QString target = RunFolders::create("vyr_", false, &lock);
        qputenv("TMPDIR", QFile::encodeName(temp));
        ::close(lock);
        QVERIFY(QFile::link(target, temp + "/vyr_linked"));
        const QString open = temp + "/vyr_opened";
        QVERIFY(QDir().mkpath(open) && ::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        // Opening for writing creates the empty marker, so the mode 0755 is the only thing that
        // protects this folder.
        QFile(open + "/" + RunFolders::MarkerName).open(QIODevice::WriteOnly);
        const QString longer = temp + "/vyr_toolong1";
        QVERIFY(QDir().mkpath(longer) && ::chmod(QFile::encodeName(longer).constData(), 0700) == 0);
        // Marked and 0700, but eight characters follow the prefix instead of six.
        QFile(longer + "/" + RunFolders::MarkerName).open(QIODevice::WriteOnly);

        QStringList removed = RunFolders::removeAbandoned(temp);
        // Both lists are sorted, so the order in which folders are removed does not matter.
        removed.sort();
        stopped.sort();
        QCOMPARE(removed, stopped);
        // The added "/." makes the check hold only for a directory that can still be entered.
        for (const QString &kept : {ownLive, otherLive, unmarked, open, longer, target})
            QVERIFY2(QFileInfo::exists(kept + "/."), qPrintable(kept));
        QVERIFY(QFileInfo(temp + "/vyr_linked").isSymLink());

        // Once its holder ends, the other run's folder goes too.
        holder.closeWriteChannel();
        // cat ends when its input is closed, and its lock goes with it.
        QVERIFY(holder.waitForFinished(10000));
        // The folder locked through "live" must survive this pass; it goes in the next one, after
        // that descriptor is closed.
        QCOMPARE(RunFolders::removeAbandoned(temp), QStringList{otherLive});
        ::close(live);
        QCOMPARE(RunFolders::removeAbandoned(temp), QStringList{ownLive});
    }

    void childArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("updateXml");
        QTest::addColumn<QStringList>("expected");
        const QString marker = QString::fromLatin1(tolvern::childMarker);
        // OWN stands for the folder of the running program, whose path is not known while the
        // table is built. "--dir" is added only when "update.xml" lies in that folder.
        QTest::newRow("nothing given, update.xml beside")
            << QStringList{"/opt/q/tolvern"} << true
            << QStringList{"/opt/q/tolvern", marker, "--dir=OWN", "--platform=linux_x86_64"};
        QTest::newRow("nothing given, no update.xml")
            << QStringList{"/opt/q/tolvern"} << false << QStringList{"/opt/q/tolvern", marker, "--platform=linux_x86_64"};
        // Options already given are neither repeated nor replaced, even with "update.xml" there;
        // only the marker is appended.
        QTest::newRow("dir and platform given")
            << QStringList{"t", "--dir=/x", "--platform=p"} << true << QStringList{"t", "--dir=/x", "--platform=p", marker};
    }
    void childArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, updateXml);
        QFETCH(QStringList, expected);
        QTemporaryDir own;
        if (updateXml) {
            // Opening creates an empty file, which is enough: its presence counts here, not its
            // contents.
            QFile file(own.filePath("update.xml"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        expected.replaceInStrings("OWN", own.path());
        QCOMPARE(Relaunch::childArguments(arguments, own.path()), expected);
    }
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "tst_relaunch.moc"
