// The comparison of an installation with the server's checksum list: what is fetched,
// which server paths are refused, and what the local list leaves out.

#include "tolvern/run/FileCheck.h"
#include "tolvern/run/PathCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using tolvern::FileCheck;
using tolvern::PathCheck;

namespace {
// Gives lower-case hex digits, so the result followed by " *" and a path makes one line of the
// checksum list.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Missing parent folders are made first, so a test can name a deep path straight away. A failed
// QVERIFY here leaves only this helper: the test is marked as failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}
} // namespace

class TestFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void shapes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "bin/qel" << true;
        // Dots matter only when they fill a whole segment: "a..b" and ".c" pass, while "." and
        // ".." by themselves are refused.
        QTest::newRow("dots inside names") << "a..b/.c" << true;
        QTest::newRow("parent") << "../x" << false;
        // One step down into a, then two steps up, so the path ends one level above its start
        // although it begins harmlessly.
        QTest::newRow("parent inside") << "a/../../x" << false;
        QTest::newRow("absolute") << "/etc/x" << false;
        QTest::newRow("empty segment") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        QTest::newRow("dot segment") << "a/./b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        // Refused here too, where a colon is an ordinary character in a file name.
        QTest::newRow("drive letter") << "C:/x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void shapes()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(PathCheck::isSafeRelative(path), safe);
    }

    // install and outside are sister folders under one temporary root, so a link from one to the
    // other leaves the installation while everything still goes away with the root.
    void symlinksLeadingOutAreRefused()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("install");
        const QString outside = root.filePath("outside");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, dir + "/out"));
        // The target is never created. A check that resolved only existing targets would miss this
        // link, and a write through it would then create the file outside.
        QVERIFY(QFile::link(outside + "/file", dir + "/dangling"));
        QVERIFY(QDir().mkpath(dir + "/inner"));
        // A link that stays inside is accepted, so it is the place it leads to that counts and not
        // the fact that it is a link.
        QVERIFY(QFile::link(dir + "/inner", dir + "/in"));
        QVERIFY(!PathCheck::isInside(dir, "out/x"));
        QVERIFY(!PathCheck::isInside(dir, "out"));
        QVERIFY(!PathCheck::isInside(dir, "dangling"));
        QVERIFY(PathCheck::isInside(dir, "in/x"));
        // None of these folders exist yet. The path must still pass, because a new file is checked
        // before its folders are made.
        QVERIFY(PathCheck::isInside(dir, "new/folder/x"));
    }

    // Each row gives the raw list as the server would send it, the paths that checkLocalFiles()
    // should return, and the keys it should leave in the sums map.
    void check_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("fetch");
        QTest::addColumn<QStringList>("remote");

        // The digest of exactly what check() writes to bin/qel, so a line with it means an
        // unchanged file; the other digest matches no file there.
        const QByteArray same = md5("qel program");
        const QByteArray other = md5("new");
        QTest::newRow("up to date") << QByteArray(same + " *bin/qel\n") << QStringList() << QStringList{"bin/qel"};
        QTest::newRow("changed file") << QByteArray(other + " *bin/qel\r\n") << QStringList{"bin/qel"}
                                      << QStringList{"bin/qel"};
        // The list names the plugins file first, but the expected keys start with bin/qel, because
        // a QMap returns its keys sorted.
        QTest::newRow("new file in new folder") << QByteArray(other + " *plugins/io/libx.so\n" + same + " *bin/qel\n")
                                                << QStringList{"plugins/io/libx.so"}
                                                << QStringList{"bin/qel", "plugins/io/libx.so"};
        // The digest is that of the local bin/qel, so only the name differs; the file is fetched
        // because names are compared with their case.
        QTest::newRow("other letter case is new") << QByteArray(same + " *bin/QEL\n") << QStringList{"bin/QEL"}
                                                  << QStringList{"bin/QEL"};
        // check() writes this file with the very content listed, yet it is fetched, since the
        // local list has no hidden files to compare with.
        QTest::newRow("hidden file always fetched") << QByteArray(md5("h") + " *.hidden\n") << QStringList{".hidden"}
                                                    << QStringList{".hidden"};
        QTest::newRow("support files") << QByteArray(other + " *tolvern/extra/x.so\n" + other + " *tolvern/x.txt\n")
                                       << QStringList{"tolvern/extra/x.so", "tolvern/x.txt"}
                                       << QStringList{"tolvern/extra/x.so", "tolvern/x.txt"};
        // Refused lines show up neither in the result nor in the sums. out/x names a file that
        // exists behind the link, and tolvern/../x would end inside the installation but is
        // refused for its ".." segment.
        QTest::newRow("escapes refused") << QByteArray(other + " *../x\n" + other + " */etc/x\n" + other + " *out/x\n"
                                                       + other + " *a\\b\n" + other + " *tolvern/../x\n")
                                         << QStringList() << QStringList();
        // The first line alone would have the file fetched; the second carries the matching digest
        // and replaces it, so nothing is left to fetch.
        QTest::newRow("later line wins") << QByteArray(other + " *bin/qel\n" + same + " *bin/qel\n") << QStringList()
                                         << QStringList{"bin/qel"};
        // If "./bin/qel" were taken for bin/qel, its matching digest would replace the one before
        // and the fetch list would be empty.
        QTest::newRow("leading dot segment refused") << QByteArray(other + " *bin/qel\n" + same + " *./bin/qel\n"
                                                                   + other + " *./dot.txt\n")
                                                     << QStringList{"bin/qel"} << QStringList{"bin/qel"};
    }
    void check()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, fetch);
        QFETCH(QStringList, remote);
        QTemporaryDir root;
        const QString dir = root.filePath("install");
        const QString work = root.filePath("work");
        QVERIFY(QDir().mkpath(work));
        writeFile(dir + "/bin/qel", "qel program");
        writeFile(dir + "/.hidden", "h");
        // A real file behind the link, so that out/x is refused for where it leads and not because
        // nothing is there.
        writeFile(root.filePath("outside/x"), "o");
        QVERIFY(QFile::link(root.filePath("outside"), dir + "/out"));

        QMap<QString, QString> sums;
        QList<int> progress;
        const QStringList result =
            FileCheck::checkLocalFiles(dir, work, QString::fromUtf8(list), sums, [&](int p) { progress.append(p); });
        QCOMPARE(result, fetch);
        QCOMPARE(sums.keys(), remote);
        // When all lines were refused no progress is expected, and last() must not be called on an
        // empty list.
        if (!remote.isEmpty())
            QCOMPARE(progress.last(), 100);
    }

    // a is absent and so to be fetched, b exists but can't be read, and c is absent too. The
    // result holds a alone: the check stops at b and keeps what it found before.
    void unreadableFileEndsTheCheck()
    {
        // The permission bits set below don't hold root back, so the case can't be built for that
        // user.
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir root;
        const QString dir = root.path();
        writeFile(dir + "/b", "b");
        QFile(dir + "/b").setPermissions(QFileDevice::WriteOwner);
        QMap<QString, QString> sums;
        const QStringList result = FileCheck::checkLocalFiles(
            dir, QString(), md5("x") + " *a\n" + md5("x") + " *b\n" + md5("x") + " *c\n", sums);
        QCOMPARE(result, QStringList{"a"});
    }

    void listLeavesOutLinksAndHidden()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("i");
        writeFile(dir + "/a", "");
        writeFile(dir + "/sub/b", "");
        writeFile(dir + "/.hid/c", "");
        writeFile(dir + "/.d", "");
        // One link to a file and one to a folder. If the second were followed, sub/b would be
        // listed twice.
        QVERIFY(QFile::link(dir + "/a", dir + "/link"));
        QVERIFY(QFile::link(dir + "/sub", dir + "/sublink"));
        QStringList files = FileCheck::listFiles(dir);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0), dir + "/a"); // files of a folder before its sub-folders
        QCOMPARE(files.at(1), dir + "/sub/b");
    }
};

QTEST_GUILESS_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
