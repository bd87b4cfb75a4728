// Discovery with the system's DNS-SD daemon (avahi-daemon; scripts/start-services.sh starts
// it on CI machines, the test skips with a message without one): an instance that listens
// announces "_qelindentation._tcp", the browser finds it ("Discovered client: "), and a
// search started without anybody to answer does not send the project to a discovered peer.

#include "NetworkRunSupport.h"
#include "CapturedLog.h"

#include "dunmire/network/GridClient.h"
#include "dunmire/network/Listener.h"

#include "corrow/dnssd/BonjourAdapter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTcpServer>

using namespace networkrun;

namespace {
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}
} // namespace

class TestPeerDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnSettings> m_Settings;

private slots:
    void initTestCase()
    {
        qputenv("AVAHI_COMPAT_NOWARN", "1");
        if (!qel::io::network::BonjourAdapter::isAvailable())
            QSKIP(qPrintable("No DNS-SD library could be loaded ("
                             + qel::io::network::BonjourAdapter::getInstance()->errorString()
                             + "); install libavahi-compat-libdnssd1"));
        m_Settings = std::make_unique<OwnSettings>();
        startRuns();
    }
    void cleanupTestCase()
    {
        if (m_Settings)
            stopRuns();
    }

    void aListeningPeerIsDiscoveredButNotSentTheProject()
    {
        const quint16 port = freePort();
        testsupport::CapturedLog log;
        QSettings *store = qel::main::qelSettings();
        store->setValue(settings::ListenEnabledKey, true);
        store->setValue(settings::ListeningPortKey, port);
        store->setValue(settings::BonjourDiscoveryKey, true);
        store->setValue(settings::ClientsKey, QStringList());
        GridManager *manager = GridManager::getInstance();
        manager->settingsChanged();
        QVERIFY(manager->getListener() && manager->getListener()->isListening());
        if (log.sink->contains(QStringLiteral("Registerering service failed")))
            QSKIP("The DNS-SD daemon did not answer; start dbus and avahi-daemon, for example with "
                  "scripts/start-services.sh");

        // This instance's own announcement is found like any other peer's.
        const QString suffix = QStringLiteral(":%1").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString &entry : manager->getDiscoveredClients())
                    if (entry.endsWith(suffix))
                        return true;
                return false;
            }(),
            30000);
        QVERIFY(log.sink->contains(QStringLiteral("Discovered client: "), qel::log::Notice));
        for (const QString &entry : manager->getDiscoveredClients())
            if (entry.endsWith(suffix))
                QVERIFY2(!entry.endsWith(QStringLiteral(".") + suffix), qPrintable(entry));

        // Nobody can agree: the run is computed here alone, nothing is sent.
        resetRuns();
        CubeAndSlab models;
        // A folder of its own for temporary files: other test programs running at the same
        // time write theirs into the shared one.
        QTemporaryDir privateTemp;
        QVERIFY(privateTemp.isValid());
        const QByteArray sharedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
        const QStringList before = QDir(QDir::tempPath()).entryList({QStringLiteral("qel_tmp_*.qelproject.tmp")});
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95}, {Vector4(1, 0, 0, 0)}, {0.0}));
        std::atomic<bool> abort{false};
        manager->startJob(job, &abort, false, true, false);
        QCOMPARE(job->getResults().size(), std::size_t(1));
        QVERIFY(log.sink->contains(QStringLiteral("The discovered clients do not take part"), qel::log::Notice));
        QVERIFY(!log.sink->contains(QStringLiteral("Incoming connection from")));
        QVERIFY(!qel::commands::indentation::GridClient::isBusy());
        const QStringList after = QDir(QDir::tempPath()).entryList({QStringLiteral("qel_tmp_*.qelproject.tmp")});
        if (sharedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", sharedTemp);
        QCOMPARE(after, before);

        store->setValue(settings::ListenEnabledKey, false);
        store->setValue(settings::BonjourDiscoveryKey, false);
        manager->settingsChanged();
        QVERIFY(!manager->getListener());
        QVERIFY(manager->getDiscoveredClients().isEmpty());
        cleanRuns();
    }
};

QTEST_MAIN(TestPeerDiscovery)
#include "tst_peerdiscovery.moc"
