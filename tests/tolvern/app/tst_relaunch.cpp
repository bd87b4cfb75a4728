// The relaunch: which folders count as the updater's private copy, and what the copy is
// started with.

#include "tolvern/app/Relaunch.h"
#include "tolvern/options/Options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <sys/stat.h>

using tolvern::Relaunch;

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
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QCOMPARE(Relaunch::isPrivateCopy(path + "/tolvern"), accepted);
    }

    void installationIsNeverAPrivateCopy()
    {
        const QString nested = m_Temp.filePath("install/vyr_zzzzzz");
        QVERIFY(QDir().mkpath(nested));
        QVERIFY(::chmod(QFile::encodeName(nested).constData(), 0700) == 0);
        QVERIFY(!Relaunch::isPrivateCopy(nested + "/tolvern"));
        QVERIFY(QFile::link(m_Temp.filePath("install/vyr_zzzzzz"), m_Temp.filePath("vyr_linkxx")));
        QVERIFY(!Relaunch::isPrivateCopy(m_Temp.filePath("vyr_linkxx/tolvern")));
    }

    void childArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("updateXml");
        QTest::addColumn<QStringList>("expected");
        const QString marker = QString::fromLatin1(tolvern::childMarker);
        QTest::newRow("nothing given, update.xml beside")
            << QStringList{"/opt/q/tolvern"} << true
            << QStringList{"/opt/q/tolvern", marker, "--dir=OWN", "--platform=linux_x86_64"};
        QTest::newRow("nothing given, no update.xml")
            << QStringList{"/opt/q/tolvern"} << false << QStringList{"/opt/q/tolvern", marker, "--platform=linux_x86_64"};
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
            QFile file(own.filePath("update.xml"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        expected.replaceInStrings("OWN", own.path());
        QCOMPARE(Relaunch::childArguments(arguments, own.path()), expected);
    }
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "tst_relaunch.moc"
