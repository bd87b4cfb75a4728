/*
 * Drives the registrar, browser and resolver through a DNS-SD library whose answers the tests
 * dictate. Double looks up the control functions of that library, and m_Adapter is initialized
 * with the same library name, so what a test sets through one is met by calls made through the
 * other. A test sets its failures first, starts an operation, compares the text of the last
 * library call, then injects a reply and waits for a signal or a wait function. init() resets the
 * library before each test function and data row and insists that no service reference is alive.
 */
#include "CapturedLog.h"

#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourBrowser.h"
#include "corrow/dnssd/BonjourRegistrar.h"
#include "corrow/dnssd/BonjourResolver.h"

#include <QLibrary>
#include <QSignalSpy>
#include <QtTest>

using qel::io::network::BonjourAdapter;
using qel::io::network::BonjourBrowser;
using qel::io::network::BonjourRecord;
using qel::io::network::BonjourRegistrar;
using qel::io::network::BonjourResolver;

namespace {

/// The control functions of the stand-in library.
struct Double
{
    // The result of load() is not looked at: resolve() gives null for a library that did not load
    // as well as for a missing symbol, so ok() catches both.
    Double()
        : library(QStringLiteral(DNSSD_DOUBLE))
    {
        library.load();
        reset = reinterpret_cast<void (*)()>(library.resolve("dnssd_double_reset"));
        failStart = reinterpret_cast<void (*)(int)>(library.resolve("dnssd_double_fail_start"));
        failSocket = reinterpret_cast<void (*)(int)>(library.resolve("dnssd_double_fail_socket"));
        failProcess = reinterpret_cast<void (*)(int)>(library.resolve("dnssd_double_fail_process"));
        liveRefs = reinterpret_cast<int (*)()>(library.resolve("dnssd_double_live_refs"));
        lastCallText = reinterpret_cast<const char *(*)()>(library.resolve("dnssd_double_last_call"));
        replyFn = reinterpret_cast<void (*)(quint32, int, const char *, const char *, const char *, quint16)>(
            library.resolve("dnssd_double_reply"));
    }
    // Has to hold before lastCall() or reply() is used, since they call through the pointers
    // unchecked.
    bool ok() const { return reset && failStart && failSocket && failProcess && liveRefs && lastCallText && replyFn; }
    QString lastCall() const { return QString::fromUtf8(lastCallText()); }
    // What the texts carry depends on the operation under way: name, type and domain for a
    // registration or a browse, the host in the first text plus the port for a resolve.
    void reply(quint32 flags, int error, const char *a, const char *b = "", const char *c = "", quint16 port = 0)
    {
        replyFn(flags, error, a, b, c, port);
    }

    QLibrary library;
    void (*reset)() = nullptr;
    void (*failStart)(int) = nullptr;
    void (*failSocket)(int) = nullptr;
    void (*failProcess)(int) = nullptr;
    int (*liveRefs)() = nullptr;
    const char *(*lastCallText)() = nullptr;
    void (*replyFn)(quint32, int, const char *, const char *, const char *, quint16) = nullptr;
};

// Flag bits of a reply as in the DNS-SD C API. Add | MoreComing is 3; a browse reply without Add
// reports that a service has gone.
enum : quint32 { MoreComing = 1, Add = 2 };

} // namespace

/// Registrar, browser and resolver against a stand-in library that answers as told.
class tst_BonjourDouble : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registersAndWithdraws();
    void longServiceNameIsPassedOn();
    void registrationFailures_data();
    void registrationFailures();
    void registrationWaitTimesOut();
    void browsingKeepsTheCurrentList();
    void resolvesHostAndPort_data();
    void resolvesHostAndPort();
    void failedResolveCanBeRepeated();

private:
    Double m_Double;
    BonjourAdapter m_Adapter;
    // Has no domain, which shows how each class hands a missing one on: the registration call logs
    // <null>, the resolve call an empty text.
    const BonjourRecord m_Record{QStringLiteral("Qel on host"), QStringLiteral("_qel._tcp"), QString()};
};

void tst_BonjourDouble::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running the test functions, so they can use
    // the pointers and the adapter without checking again.
    QVERIFY(m_Double.ok());
    QVERIFY(m_Adapter.initialize({{QStringLiteral(DNSSD_DOUBLE), -1}}));
}

void tst_BonjourDouble::init()
{
    // Failures set by one data row would otherwise still be in force for the next.
    m_Double.reset();
    // Later checks compare the count with fixed values such as 0 and 1, which only works from a
    // start at zero.
    QCOMPARE(m_Double.liveRefs(), 0);
}

void tst_BonjourDouble::registersAndWithdraws()
{
    testsupport::CapturedLog log;
    {
        BonjourRegistrar registrar(m_Adapter);
        QSignalSpy registered(&registrar, &BonjourRegistrar::serviceRegistered);
        registrar.registerService(m_Record, 4711);
        QCOMPARE(m_Double.lastCall(), QStringLiteral("register|Qel on host|_qel._tcp|<null>|4711"));
        // The name differs from the requested one, as after a conflict on the network, to prove
        // that registeredRecord() is taken from the reply and not from the request.
        m_Double.reply(0, 0, "Qel on host (2)", "_qel._tcp.", "local.");
        QVERIFY(registrar.waitForServiceRegister(5000));
        const BonjourRecord asRegistered(QStringLiteral("Qel on host (2)"), QStringLiteral("_qel._tcp."),
                                         QStringLiteral("local."));
        QCOMPARE(registered.count(), 1);
        QVERIFY(registrar.registeredRecord() == asRegistered);
        QCOMPARE(registrar.errorText(), QStringLiteral("No error"));

        // A second registration is turned down with a warning and leaves the first in place: still
        // one reference, and a wait of 0 ms succeeds because the result is already there.
        registrar.registerService(m_Record, 4712);
        QVERIFY(log.sink->contains(QStringLiteral("Already registered a service."), qel::log::Warning));
        QCOMPARE(m_Double.liveRefs(), 1);
        QVERIFY(registrar.waitForServiceRegister(0));
    }
    QCOMPARE(m_Double.liveRefs(), 0); // the announcement ended with the registrar
}

// A name over the limit draws a warning but is not cut or refused. The 64 ASCII letters are 64
// bytes in UTF-8, one more than the 63 in the warning.
void tst_BonjourDouble::longServiceNameIsPassedOn()
{
    testsupport::CapturedLog log;
    BonjourRegistrar registrar(m_Adapter);
    const QString name(64, QLatin1Char('n'));
    registrar.registerService(BonjourRecord(name, QStringLiteral("_qel._tcp"), QStringLiteral("local.")), 1);
    QVERIFY(log.sink->contains(QStringLiteral("Servicename is to long, 64 > 63"), qel::log::Warning));
    QCOMPARE(m_Double.lastCall(), QStringLiteral("register|%1|_qel._tcp|local.|1").arg(name));
}

// Each row fails at a different stage: the start call, the socket to watch, the reply, and the
// processing of the reply. The column "reported" is the code that the error signal must carry.
void tst_BonjourDouble::registrationFailures_data()
{
    QTest::addColumn<int>("startError");
    QTest::addColumn<bool>("noSocket");
    QTest::addColumn<int>("replyError");
    QTest::addColumn<int>("processError");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("text");

    QTest::newRow("refused at the start") << -65548 << false << 0 << 0 << -65548 << "Name conflict";
    // The row injects no error code; -65549 is what the missing socket has to be turned into.
    QTest::newRow("no socket to watch") << 0 << true << 0 << 0 << -65549 << "Invalid";
    QTest::newRow("refused in the reply") << 0 << false << -65547 << 0 << -65547 << "Already registered";
    QTest::newRow("processing fails") << 0 << false << 0 << -65551 << -65551
                                      << "Client library is incompatible with daemon";
}

void tst_BonjourDouble::registrationFailures()
{
    QFETCH(int, startError);
    QFETCH(bool, noSocket);
    QFETCH(int, replyError);
    QFETCH(int, processError);
    QFETCH(int, reported);
    QFETCH(QString, text);

    // Has to come before registerService(), which already meets the first two kinds of failure.
    m_Double.failStart(startError);
    m_Double.failSocket(noSocket);
    m_Double.failProcess(processError);
    BonjourRegistrar registrar(m_Adapter);
    QSignalSpy errors(&registrar, &BonjourRegistrar::error);
    registrar.registerService(m_Record, 4711);
    // Sent in every row. Where the start or the socket has failed already, the count of one error
    // below proves that the reply adds no second one.
    m_Double.reply(0, replyError, "Qel on host", "_qel._tcp.", "local.");
    QVERIFY(!registrar.waitForServiceRegister(5000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), reported);
    QCOMPARE(registrar.errorText(), text);
    // The registrar is still alive here, so a failed registration may hold its reference until the
    // registrar goes; more than one would be a leak.
    QVERIFY(m_Double.liveRefs() <= 1);
}

// A wait that runs out does not cancel the registration: the reply that comes afterwards still
// completes it, and the second wait succeeds.
void tst_BonjourDouble::registrationWaitTimesOut()
{
    BonjourRegistrar registrar(m_Adapter);
    registrar.registerService(m_Record, 4711);
    QVERIFY(!registrar.waitForServiceRegister(100));
    m_Double.reply(0, 0, "Qel on host", "_qel._tcp.", "local.");
    QVERIFY(registrar.waitForServiceRegister(5000));
}

void tst_BonjourDouble::browsingKeepsTheCurrentList()
{
    testsupport::CapturedLog log;
    BonjourBrowser browser(m_Adapter);
    QSignalSpy changed(&browser, &BonjourBrowser::currentBonjourRecordsChanged);
    browser.browseForServiceType(QStringLiteral("_qel._tcp"));
    QCOMPARE(m_Double.lastCall(), QStringLiteral("browse|_qel._tcp|<null>"));

    // A burst of three, the first two announcing more: one signal with all three.
    m_Double.reply(Add | MoreComing, 0, "a", "_qel._tcp.", "local.");
    m_Double.reply(Add | MoreComing, 0, "b", "_qel._tcp.", "local.");
    m_Double.reply(Add, 0, "c", "_qel._tcp.", "local.");
    // Replies are picked up in the event loop, which QTRY_COMPARE keeps running; a plain
    // comparison would come too early.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QList<BonjourRecord>>().size(), 3);

    // An entry that is listed already is not listed twice; a removal removes it.
    m_Double.reply(Add, 0, "b", "_qel._tcp.", "local.");
    // The repeated entry still causes a signal, so the count goes to 2 while the list stays at 3.
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(browser.currentRecords().size(), 3);
    m_Double.reply(0, 0, "b", "_qel._tcp.", "local.");
    QTRY_COMPARE(changed.count(), 3);
    const QList<BonjourRecord> left{BonjourRecord("a", "_qel._tcp.", "local."), BonjourRecord("c", "_qel._tcp.", "local.")};
    // The comparison includes the order: taking out "b" leaves "a" before "c".
    QVERIFY(browser.currentRecords() == left);

    QSignalSpy errors(&browser, &BonjourBrowser::error);
    // A reply with an error is reported and not applied, even though it has the Add flag: "d"
    // stays out and the list keeps its 2 entries.
    m_Double.reply(Add, -65537, "d", "_qel._tcp.", "local.");
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(browser.currentRecords().size(), 2);

    // A browser serves one type at a time. The second call only warns and opens no further
    // reference.
    browser.browseForServiceType(QStringLiteral("_other._tcp"));
    QVERIFY(log.sink->contains(QStringLiteral("Already browsing for a servicetype."), qel::log::Warning));
    QCOMPARE(m_Double.liveRefs(), 1);
}

void tst_BonjourDouble::resolvesHostAndPort_data()
{
    QTest::addColumn<bool>("lookUp");
    QTest::newRow("with host look-up") << true;
    QTest::newRow("without host look-up") << false;
}

void tst_BonjourDouble::resolvesHostAndPort()
{
    QFETCH(bool, lookUp);
    testsupport::CapturedLog log;
    BonjourResolver resolver(m_Adapter, lookUp);
    QSignalSpy resolved(&resolver, &BonjourResolver::recordResolved);
    QSignalSpy ready(&resolver, &BonjourResolver::ready);
    resolver.resolveBonjourRecord(m_Record);
    QCOMPARE(m_Double.lastCall(), QStringLiteral("resolve|Qel on host|_qel._tcp|")); // empty domain, not null
    // A second request during a running resolve is refused with a warning; the counts of 1 below
    // show that it leaves no trace in the result.
    resolver.resolveBonjourRecord(m_Record);
    QVERIFY(log.sink->contains(QStringLiteral("Resolve already in process"), qel::log::Warning));

    m_Double.reply(0, 0, "localhost", "", "", 4711);
    QVERIFY(resolver.waitForResolve(10000));
    QCOMPARE(resolved.count(), 1);
    QCOMPARE(ready.count(), 1);
    const BonjourResolver::Service service = resolver.lastResolvedService();
    QCOMPARE(service.port, 4711);
    QCOMPARE(service.hostTarget, QStringLiteral("localhost"));
    // -1 is the look-up id of a default-constructed QHostInfo, so it proves that no look-up was
    // started.
    if (lookUp)
        QVERIFY(!service.hostInfo.addresses().isEmpty());
    else
        QCOMPARE(service.hostInfo.lookupId(), -1);
    QCOMPARE(m_Double.liveRefs(), 0); // cleaned up: ready for the next resolve
    QVERIFY(resolver.waitForResolve(0));
}

void tst_BonjourDouble::failedResolveCanBeRepeated()
{
    BonjourResolver resolver(m_Adapter, false);
    QSignalSpy errors(&resolver, &BonjourResolver::error);
    resolver.resolveBonjourRecord(m_Record);
    m_Double.reply(0, -65538, "", "", "", 0);
    QVERIFY(!resolver.waitForResolve(5000));
    QVERIFY(errors.count() >= 1);
    QCOMPARE(errors.at(0).at(0).toInt(), -65538);
    QCOMPARE(resolver.errorText(), QStringLiteral("No such name"));
    // The reference may be released from the event loop, hence the retry. It has to be gone before
    // the next request, which would otherwise count as a resolve in process.
    QTRY_COMPARE(m_Double.liveRefs(), 0);

    resolver.resolveBonjourRecord(m_Record);
    m_Double.reply(0, 0, "localhost", "", "", 80);
    QVERIFY(resolver.waitForResolve(5000));
    QCOMPARE(resolver.lastResolvedService().port, 80);
    // A success also replaces the error text of the failed attempt.
    QCOMPARE(resolver.errorText(), QStringLiteral("No error"));
}

QTEST_MAIN(tst_BonjourDouble)
#include "tst_bonjourdouble.moc"
