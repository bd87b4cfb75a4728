/*
 * Makes one round trip through the real DNS-SD daemon: a service is registered, found by browsing,
 * and the found record is resolved back to the announced port. The registrar stays in scope to the
 * end of the test, because the announcement lasts only as long as it does. Without a library or an
 * answering daemon the tests are skipped, not failed.
 */
#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourBrowser.h"
#include "corrow/dnssd/BonjourRegistrar.h"
#include "corrow/dnssd/BonjourResolver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

using qel::io::network::BonjourAdapter;
using qel::io::network::BonjourBrowser;
using qel::io::network::BonjourRecord;
using qel::io::network::BonjourRegistrar;
using qel::io::network::BonjourResolver;

/// Announces, finds and resolves a service through the system's DNS-SD library and its
/// daemon (avahi-daemon on Debian; scripts/start-services.sh starts it on CI machines).
class tst_BonjourLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registerBrowseResolve();
};

void tst_BonjourLive::initTestCase()
{
    // Silences the notice of Avahi's compatibility library, which reads the variable itself, so it
    // must be set before that library is first used.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    if (!BonjourAdapter::isAvailable())
        QSKIP(qPrintable("No DNS-SD library could be loaded (" + BonjourAdapter::getInstance()->errorString()
                         + "); install libavahi-compat-libdnssd1"));
}

void tst_BonjourLive::registerBrowseResolve()
{
    const QString type = QStringLiteral("_qeltest._tcp");
    const QString name = QStringLiteral("Mavroscope test %1").arg(QCoreApplication::applicationPid());
    // Process 25000 gets port 45000; the remainder keeps the result within 40000 to 59999, which
    // fits 16 bits. The process id in the name keeps parallel runs apart.
    const quint16 port = 40000 + quint16(QCoreApplication::applicationPid() % 20000);

    BonjourRegistrar registrar;
    registrar.registerService(BonjourRecord(name, type, QString()), port);
    if (!registrar.waitForServiceRegister(10000))
        QSKIP(qPrintable("The DNS-SD daemon did not answer (" + registrar.errorText()
                         + "); start dbus and avahi-daemon, for example with scripts/start-services.sh"));
    QCOMPARE(registrar.registeredRecord().serviceName, name);

    BonjourBrowser browser;
    browser.browseForServiceType(type);
    BonjourRecord found;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Other services of this type may be listed too, so the record is picked by name.
            for (const BonjourRecord &record : browser.currentRecords()) {
                if (record.serviceName == name)
                    found = record;
            }
            return !found.serviceName.isEmpty();
        }(),
        15000);
    // Only the start is compared, as the daemon may report the type with a trailing dot.
    QVERIFY(found.registeredType.startsWith(type));
    QVERIFY(!found.replyDomain.isEmpty());

    BonjourResolver resolver(false);
    resolver.resolveBonjourRecord(found);
    QVERIFY2(resolver.waitForResolve(15000), qPrintable(resolver.errorText()));
    QCOMPARE(resolver.lastResolvedService().port, int(port));
    QVERIFY(!resolver.lastResolvedService().hostTarget.isEmpty());
}

QTEST_MAIN(tst_BonjourLive)
#include "tst_bonjourlive.moc"
