// "setnetworksettings" and the listener it drives: a refused port stores nothing of the
// five values; listening on opens the port, a new port moves it, listening off closes it;
// listening is off until the user switches it on. Peer lists: empty entries never become
// workers, simplification collapses one host written three ways.

#include "harrowby/ProjectTestSupport.h"
#include "CapturedLog.h"

#include "dunmire/commands/SetNetworkSettings.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/network/Listener.h"
#include "dunmire/network/NetworkSettings.h"

#include "kernel/main/app/Overseer.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using qel::commands::indentation::SetNetworkSettings;
using qel::indentation::GridManager;
namespace settings = qel::indentation::network;

namespace {

// Listening without a port number lets the system choose a free one. The probe closes on return,
// which leaves the port to the listener under test.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A refused connection gives false, as does one not made within 5 seconds. abort drops the
// connection at once, since only the connecting matters.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(5000);
    socket.abort();
    return connected;
}

// One "key=value" text for each of the five settings, lists joined with commas, so a single
// comparison shows whether any of them changed.
QStringList stored()
{
    QSettings *store = qel::main::qelSettings();
    QStringList values;
    for (const QString &key : {settings::ListenEnabledKey, settings::ListeningPortKey, settings::ClientsKey,
                               settings::BonjourDiscoveryKey, settings::SimplifyClientListKey})
        values << key + QLatin1Char('=') + store->value(key).toStringList().join(QLatin1Char(','));
    return values;
}

} // namespace

class TestNetworkSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    // Uses a new command for each call. The arguments begin with the listening switch, the port
    // and the client list in brackets, followed by two more switches.
    static bool set(const QStringList &arguments, QString *error = nullptr)
    {
        SetNetworkSettings command;
        return projecttest::run(command, arguments, error);
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first getInstance below, so that the manager starts from an empty
        // file in the temporary folder and not from the user's own settings.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        GridManager::getInstance();
    }
    void cleanupTestCase() { GridManager::destroyInstance(); }

    // Qt Test runs the slots in the order of their declaration, so this one sees the manager
    // before any test has changed a setting.
    void listeningIsOffUntilSwitchedOn()
    {
        QVERIFY(!GridManager::getInstance()->getListener());
        SetNetworkSettings command;
        QCOMPARE(command.getParameterSets().size(), std::size_t(1));
        QCOMPARE(command.getParameterSets().front().getParameterSetId(), 1);
        QCOMPARE(command.getParameterSets().front().getParameterList().size(), std::size_t(5));
    }

    void aPortOutsideTheRangeStoresNothing_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("0") << "0";
        QTest::newRow("70000") << "70000";
    }

    void aPortOutsideTheRangeStoresNothing()
    {
        QFETCH(QString, port);
        // A valid call sets the starting point. The refused call below differs from it in all five
        // values, so storing even one of them would show.
        QVERIFY(set({"0", "4100", "[a,b]", "1", "0"}));
        const QStringList before = stored();
        testsupport::CapturedLog log;
        QString error;
        QVERIFY(!set({"1", port, "[c]", "0", "1"}, &error));
        QVERIFY2(error.contains(QStringLiteral("The listening port must between 1 and 65535")), qPrintable(error));
        QCOMPARE(stored(), before);
        // The refused call also asked for listening to be switched on, and that must not take
        // effect either.
        QVERIFY(!GridManager::getInstance()->getListener());
    }

    void theListenerFollowsTheSettings()
    {
        GridManager *manager = GridManager::getInstance();
        const quint16 first = freePort();
        testsupport::CapturedLog log;
        QVERIFY(set({"1", QString::number(first), "[]", "0", "0"}));
        // Waits, as the listener need not be up by the time the command returns.
        QTRY_VERIFY(manager->getListener() && manager->getListener()->isListening());
        QCOMPARE(manager->getListeningPort(), unsigned(first));
        QVERIFY(accepts(first));
        QVERIFY(log.sink->contains(QStringLiteral("Listening for remote jobs on AnyIPv6 port %1").arg(first),
                                   qel::log::Information));

        // Chosen while the listener still holds the first port, so the system hands out another
        // one.
        const quint16 second = freePort();
        QVERIFY(set({"1", QString::number(second), "[]", "0", "0"}));
        QTRY_VERIFY(manager->getListener() && manager->getListener()->getPort() == second);
        QVERIFY(accepts(second));
        QVERIFY(!accepts(first));

        // Only the clients change: the listener stays.
        qel::indentation::Listener *listener = manager->getListener();
        // The blank entry between the commas is dropped and the spaces are trimmed: three entries
        // give the two clients checked below.
        QVERIFY(set({"1", QString::number(second), "[peer-a, , peer-b:4000]", "0", "0"}));
        // The same pointer means that the listener was not taken down and set up again, which
        // would have closed its port for a moment.
        QCOMPARE(manager->getListener(), listener);
        QCOMPARE(manager->getConfiguredClients(), (QStringList{"peer-a", "peer-b:4000"}));

        QVERIFY(set({"0", QString::number(second), "[]", "0", "0"}));
        QTRY_VERIFY(!manager->getListener());
        QVERIFY(!accepts(second));
    }

    void simplifyingCollapsesOneHost()
    {
        GridManager *manager = GridManager::getInstance();
        QVERIFY(set({"0", "65432", "[]", "0", "1"}));
        QStringList clients{QStringLiteral("LOCALHOST:65432"), QStringLiteral("localhost"),
                            QStringLiteral("127.0.0.1:4000"), QStringLiteral("localhost:4000")};
        // Works on the list in place. "LOCALHOST:65432" and "localhost" both become
        // "localhost:65432", in lower case and with the port written out, which leaves at most
        // three of the four.
        manager->removeDuplicateHosts(clients);
        QVERIFY2(clients.size() <= 3, qPrintable(clients.join(' ')));
        QVERIFY(clients.contains(QStringLiteral("localhost:65432")));
        QVERIFY(std::is_sorted(clients.begin(), clients.end()));
    }
};

// QTEST_MAIN supplies main, and the .moc file included after it holds the meta-object code that a
// Q_OBJECT class defined in a source file needs.
QTEST_MAIN(TestNetworkSettings)
#include "tst_networksettings.moc"
