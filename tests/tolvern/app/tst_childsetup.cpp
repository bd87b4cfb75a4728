// The child's gaps filled from the installation's "update.xml" and its settings, and the
// checksum list's URL that results.

#include "tolvern/app/ChildSetup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using tolvern::Options;

// Checks how options from the command line are completed from an installation's "update.xml", and
// how stored settings change the checksum list's URL. The settings location is redirected into a
// temporary folder before the other slots run, so the user's own settings are neither read nor
// changed. The gaps rows each build a fresh installation folder, while urlFromSettings writes
// settings first and then reads them back through UpdaterSettings.
class TestChildSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // QSettings looks here for its files on Linux, so this has to be set before the first
        // QSettings object exists.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_Dir.filePath("config")));
        QCoreApplication::setOrganizationName("Yelmar IT");
        QCoreApplication::setApplicationName("tolvern");
    }

    void gaps_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected"); // name path product ssl
        // The blanks around the title are deliberate: the expected name is "QEL Viewer" without
        // them.
        const QByteArray xml = "<update><title> QEL Viewer </title><ssl>0</ssl><path>stable</path><product>qel</product></update>";
        QTest::newRow("all from update.xml") << QStringList() << xml << QStringList{"QEL Viewer", "stable", "qel", "0"};
        QTest::newRow("options win") << QStringList{"--name=N", "--path=p", "--product=x", "--sslv3"} << xml
                                     << QStringList{"N", "p", "x", "0"}; // the element replaces "--ssl"
        QTest::newRow("no update.xml") << QStringList{"--ssl"} << QByteArray() << QStringList{"", "", "", "1"};
        // The title is complete before the mismatched end tag, yet no name is expected: a file
        // that does not parse contributes nothing.
        QTest::newRow("broken update.xml") << QStringList() << QByteArray("<update><title>x</update>")
                                           << QStringList{"", "", "", "0"};
    }
    void gaps()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QTemporaryDir install;
        // An empty column means that no file is written at all, not that an empty one is.
        if (!xml.isEmpty()) {
            QFile file(install.filePath("update.xml"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(xml);
        }
        Options options = Options::parse(QStringList{"--dir=" + install.path()} + arguments);
        tolvern::applyUpdateXml(options);
        QCOMPARE((QStringList{options.name, options.path, options.product, options.ssl ? "1" : "0"}), expected);
    }

    void urlFromSettings()
    {
        {
            // The inner block destroys this object, which writes the values out before they are
            // read below.
            QSettings settings;
            settings.setValue("server", "updates.example:8443");
            settings.setValue("beta", true);
        }
        const tolvern::UpdaterSettings settings = tolvern::UpdaterSettings::read();
        QCOMPARE(settings.server, QString("updates.example:8443"));
        Options options = Options::parse({"--product=qel", "--platform=linux_x86_64", "--url=https://x/md5sums.txt"});
        // The stored server replaces the host of "--url", and beta adds "testing". The double
        // slash is the place of the empty path.
        QCOMPARE(tolvern::checksumUrl(options, settings),
                 QString("https://updates.example:8443/tolvern/qel//linux_x86_64/testing/md5sums.txt"));
        Options withoutPlatform = Options::parse({"--product=qel", "--url=https://x/md5sums.txt"});
        // Without a platform the given URL comes back unchanged, although a server and beta are
        // stored.
        QCOMPARE(tolvern::checksumUrl(withoutPlatform, settings), QString("https://x/md5sums.txt"));
    }
};

QTEST_GUILESS_MAIN(TestChildSetup)
#include "tst_childsetup.moc"
