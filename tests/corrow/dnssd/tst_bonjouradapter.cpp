/*
 * Checks how the adapter binds the DNS-SD functions from a library loaded at run time, and what
 * happens when it has none. Tests pass initialize() a list of candidate libraries: a path that
 * does not exist, the test double, or a double lacking one function, so the system's own library
 * is not needed. Each test makes its own adapter and thus starts unbound. While unbound, calls
 * that return an error code give -65537, and the registrar, browser and resolver built on such an
 * adapter pass that code on through their error signals.
 */
#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourBrowser.h"
#include "corrow/dnssd/BonjourRegistrar.h"
#include "corrow/dnssd/BonjourResolver.h"

#include <QSignalSpy>
#include <QtTest>

using qel::io::network::BonjourAdapter;
using qel::io::network::BonjourBrowser;
using qel::io::network::BonjourRecord;
using qel::io::network::BonjourRegistrar;
using qel::io::network::BonjourResolver;

/// The binding to the DNS-SD library and its behaviour without one.
class tst_BonjourAdapter : public QObject
{
    Q_OBJECT

private slots:
    void errorTexts_data();
    void errorTexts();
    void unboundAdapterFailsAtOnce();
    void missingLibraryIsRetried();
    void libraryWithoutAFunctionIsRefused();
    void bindsALibraryOnce();
    void operationsWithoutLibraryFailWithoutBlocking();
};

void tst_BonjourAdapter::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The codes run without a gap from -65537 to -65559. Three rows cover codes without a text of
    // their own: -65546 inside the range, -65560 just past its end, and the positive 1. The texts
    // are compared letter for letter, so they must be spelled exactly as error2String() returns
    // them.
    const QList<QPair<int, const char *>> table{
        {0, "No error"},
        {-65537, "Unknown error"},
        {-65538, "No such name"},
        {-65539, "No memory"},
        {-65540, "Bad paramter"},
        {-65541, "Bad reference"},
        {-65542, "Bad state"},
        {-65543, "Bad falgs"},
        {-65544, "Unsupported"},
        {-65545, "No initialized"},
        {-65546, "Unknown error code"},
        {-65547, "Already registered"},
        {-65548, "Name conflict"},
        {-65549, "Invalid"},
        {-65550, "Firewall"},
        {-65551, "Client library is incompatible with daemon"},
        {-65552, "Bad interface index"},
        {-65553, "Refused"},
        {-65554, "No such record"},
        {-65555, "No authentification"},
        {-65556, "No such key"},
        {-65557, "NAT traversal"},
        {-65558, "Double NAT"},
        {-65559, "Bad time"},
        {-65560, "Unknown error code"},
        {1, "Unknown error code"},
    };
    // The code serves as the row's name, so a failure shows which one is affected.
    for (const auto &row : table)
        QTest::newRow(qPrintable(QString::number(row.first))) << row.first << QString::fromLatin1(row.second);
}

void tst_BonjourAdapter::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(BonjourAdapter::error2String(code), text);
}

void tst_BonjourAdapter::unboundAdapterFailsAtOnce()
{
    BonjourAdapter adapter;
    QVERIFY(!adapter.isBound());
    QCOMPARE(adapter.errorString(), QStringLiteral("Adapter is not initialized."));
    // Stays null throughout. The null callbacks are harmless here, because an unbound adapter
    // returns before it would use them.
    qel::io::network::dnssd::DNSServiceRef ref = nullptr;
    QCOMPARE(adapter.DNSServiceRegister(&ref, 0, 0, "n", "_t._tcp", nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr),
             -65537);
    QCOMPARE(adapter.DNSServiceBrowse(&ref, 0, 0, "_t._tcp", nullptr, nullptr, nullptr), -65537);
    QCOMPARE(adapter.DNSServiceResolve(&ref, 0, 0, "n", "_t._tcp", "", nullptr, nullptr), -65537);
    QCOMPARE(adapter.DNSServiceProcessResult(ref), -65537);
    // A descriptor is asked for here, not an error code, so failure is -1.
    QCOMPARE(adapter.DNSServiceRefSockFD(ref), -1);
    adapter.DNSServiceRefDeallocate(ref); // does nothing
    QVERIFY(!ref);
}

void tst_BonjourAdapter::missingLibraryIsRetried()
{
    BonjourAdapter adapter;
    const QList<BonjourAdapter::LibraryName> missing{{QStringLiteral("/nonexistent/libno_dns_sd.so"), -1}};
    QVERIFY(!adapter.initialize(missing));
    // Only part of the text is compared, since the rest comes from the system's loader and differs
    // between platforms.
    QVERIFY(adapter.errorString().contains(QStringLiteral("no_dns_sd")));
    QVERIFY(!adapter.isBound());
    // Nothing was kept from the failed attempt: the next one really tries again.
    QVERIFY(!adapter.initialize(missing));
    QVERIFY(adapter.errorString().contains(QStringLiteral("no_dns_sd")));
    // The same adapter, after two failures, has to accept a library that does exist.
    QVERIFY(adapter.initialize({{QStringLiteral(DNSSD_DOUBLE), -1}}));
}

void tst_BonjourAdapter::libraryWithoutAFunctionIsRefused()
{
    BonjourAdapter adapter;
    QVERIFY(!adapter.initialize({{QStringLiteral(DNSSD_DOUBLE_INCOMPLETE), -1}}));
    // The message has to name the missing function, so that an unsuitable library can be
    // recognised.
    QVERIFY2(adapter.errorString().contains(QStringLiteral("DNSServiceResolve")), qPrintable(adapter.errorString()));
    QVERIFY(!adapter.isBound());
    qel::io::network::dnssd::DNSServiceRef ref = nullptr;
    // Binding is all or nothing: browsing is refused as well, although only the resolve function
    // was missing.
    QCOMPARE(adapter.DNSServiceBrowse(&ref, 0, 0, "_t._tcp", nullptr, nullptr, nullptr), -65537);
}

void tst_BonjourAdapter::bindsALibraryOnce()
{
    BonjourAdapter adapter;
    // Candidates are tried in order. The first cannot be loaded, so success shows that the adapter
    // went on to the second.
    const QList<BonjourAdapter::LibraryName> names{{QStringLiteral("/nonexistent/libno_dns_sd.so"), -1},
                                                   {QStringLiteral(DNSSD_DOUBLE), -1}};
    QVERIFY(adapter.initialize(names));
    QVERIFY(adapter.isBound());
    // Refused, but the existing binding stays: the copy made below is still bound.
    QVERIFY(!adapter.initialize(names));
    QCOMPARE(adapter.errorString(), QStringLiteral("Library is already initialized."));

    // Has to be made before cleanUp(), while there are functions to copy.
    const BonjourAdapter copy(adapter);
    adapter.cleanUp();
    QVERIFY(!adapter.isBound());
    QCOMPARE(adapter.errorString(), QStringLiteral("Adapter is not initialized."));
    // The copy keeps its functions after the original forgot them.
    QVERIFY(copy.isBound());
}

void tst_BonjourAdapter::operationsWithoutLibraryFailWithoutBlocking()
{
    // Never initialized, so each operation below fails at its first call to the library.
    const BonjourAdapter unbound;
    const BonjourRecord record(QStringLiteral("name"), QStringLiteral("_qel._tcp"), QString());

    BonjourRegistrar registrar(unbound);
    // The spy has to be connected before the call: the error is emitted during registerService()
    // itself, and the count is checked without running an event loop.
    QSignalSpy registrarErrors(&registrar, &BonjourRegistrar::error);
    registrar.registerService(record, 4711);
    QCOMPARE(registrarErrors.count(), 1);
    // The first index picks the emission, the second its argument, here the error code.
    QCOMPARE(registrarErrors.at(0).at(0).toInt(), -65537);
    QCOMPARE(registrar.errorText(), QStringLiteral("Unknown error"));
    QVERIFY(!registrar.waitForServiceRegister(600000)); // at once: nothing is under way

    BonjourBrowser browser(unbound);
    QSignalSpy browserErrors(&browser, &BonjourBrowser::error);
    browser.browseForServiceType(QStringLiteral("_qel._tcp"));
    QCOMPARE(browserErrors.count(), 1);
    QCOMPARE(browserErrors.at(0).at(0).toInt(), -65537);

    BonjourResolver resolver(unbound, true);
    QSignalSpy resolverErrors(&resolver, &BonjourResolver::error);
    resolver.resolveBonjourRecord(record);
    QCOMPARE(resolverErrors.count(), 1);
    QCOMPARE(resolver.errorText(), QStringLiteral("Unknown error"));
    // The huge timeout makes a wait unmistakable: if the resolver blocked although nothing is
    // running, the test would hang instead of passing slowly.
    QVERIFY(!resolver.waitForResolve(600000));
}

QTEST_MAIN(tst_BonjourAdapter)
#include "tst_bonjouradapter.moc"
