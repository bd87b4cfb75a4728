/*
 * Runs the commands that create, restore and delete savepoints, mostly as script lines, and checks
 * the savepoint list, the log and the announced events. Creating a savepoint calls the callbacks
 * that RecordingTypes registers, and these fill it with data blocks; restoring one sends an event
 * that RestoreListener records. The handler is a singleton, so cleanup() empties its savepoints
 * and types after each test. Otherwise callbacks pointing to a RecordingTypes object that has gone
 * out of scope would stay registered for the next test.
 */
#include "RunScriptLine.h"
#include "tests/marrable/HistoryTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventHandler.h"
#include "marrable/ArchiveBlock.h"
#include "marrable/HistoryEvents.h"
#include "marrable/SavepointEntry.h"

#include <QSet>
#include <QThread>
#include <QtTest>

#include <mutex>

using qel::history::HistoryHandler;
using qel::history::Savepoint;
using namespace historytest;

namespace {

/// A savepoint type whose callback writes "<name>:<call number>" and records each call.
struct RecordingTypes
{
    // Guards both lists below, since the callbacks run on a command thread and not on the test's
    // own.
    std::mutex mutex;
    QStringList calls;
    QList<QThread *> threads;

    void add(const QString &name, bool writesData = true)
    {
        // The callback keeps a pointer to this object, which must therefore outlive every
        // savepoint creation that can call it.
        HistoryHandler::getInstance()->registerType(
            name, new HistoryHandler::Callback([this, name, writesData](Savepoint *savepoint) {
                std::lock_guard<std::mutex> lock(mutex);
                // The name is recorded before it is counted below, so the numbers start at 1: two
                // calls for "a" write "a:1" and then "a:2".
                calls << name;
                threads << QThread::currentThread();
                // A type that writes nothing is still recorded as called, which lets a test tell
                // "not called" from "called without data".
                if (writesData)
                    savepoint->addData(name, QStringLiteral("%1:%2").arg(name).arg(calls.count(name)).toUtf8());
            }),
            name.toUpper(), QIcon());
    }
};

/// Remembers every restore announcement: the savepoint and the chosen types.
struct RestoreListener
{
    struct Restore
    {
        const Savepoint *savepoint;
        bool wholeSavepoint;
        QSet<QString> types;
    };
    QList<Restore> restores;

    RestoreListener()
    {
        // The last argument names the owner of the registration; the destructor uses it to remove
        // the function again.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::history::SAVEPOINT_RESTORE,
            [this](qel::main::Event *e) {
                // The event carries the savepoint as its sender and the chosen types as its data;
                // null data stands for the whole savepoint. The set is copied, so the record does
                // not depend on the event's data afterwards.
                const auto *types = static_cast<const QSet<QString> *>(e->getData());
                restores << Restore{static_cast<const Savepoint *>(e->getSender()), types == nullptr,
                                    types ? *types : QSet<QString>()};
            },
            this);
    }
    // The registered function captures this object, so it must not stay behind in the manager.
    ~RestoreListener() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
};

bool runLine(const QString &line)
{
    // Run synchronously, so that a test can check the outcome as soon as the line returns.
    return qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous);
}

// Each block holds its own type name as text, so a test can tell from the bytes which block it
// read. The tests hand the new object to the handler and do not delete it.
Savepoint *savepointWith(const QString &name, const QStringList &types)
{
    auto *savepoint = new Savepoint(name);
    for (const QString &type : types)
        savepoint->addData(type, type.toUtf8());
    return savepoint;
}

} // namespace

class TestHistoryCommands : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { resetHandler(); }

    void createCallsTheNamedTypesInOrderOnACommandThread()
    {
        RecordingTypes types;
        for (const char *name : {"positions", "selection", "collisions"})
            types.add(name);
        // The types are named in another order than they were registered, and "collisions" is left
        // out: callbacks must follow the request and skip what it does not name.
        HistoryHandler::getInstance()->executeCreateSavepoint("first", {"selection", "positions"});

        QCOMPARE(types.calls, (QStringList{"selection", "positions"}));
        QVERIFY(!types.threads.contains(QThread::currentThread()));
        QCOMPARE(savepointNames(), QStringList{"first"});
        const Savepoint *savepoint = HistoryHandler::getInstance()->getSavepoint("first");
        // The savepoint lists its types alphabetically, whatever the order of the calls.
        QCOMPARE(savepoint->getTypes(), (QStringList{"positions", "selection"}));
        QCOMPARE(savepoint->getData("selection"), QByteArray("selection:1"));
    }

    void emptyTypeListTakesEveryRegisteredType()
    {
        RecordingTypes types;
        for (const char *name : {"b", "a", "c"})
            types.add(name);
        // Called directly, an empty list means all registered types, here in alphabetical order
        // and not in that of registration. The empty name is replaced by one starting with
        // "Savepoint ". The script form with an empty list is refused instead, see
        // createOutcomes_data().
        HistoryHandler::getInstance()->executeCreateSavepoint(QString(), {});
        QCOMPARE(types.calls, (QStringList{"a", "b", "c"}));
        QCOMPARE(savepointNames().size(), 1);
        QVERIFY(savepointNames().first().startsWith("Savepoint "));
    }

    void createOutcomes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QStringList>("expectedTypes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fails"); // the line fails with the message

        // "a" is registered and stands before "zz", yet no call is expected: all names must be
        // checked before the first callback runs.
        QTest::newRow("one unregistered type stops everything")
            << "createsavepoint(s,[a,zz,b])" << QStringList() << QStringList() << "Type zz is not registered!" << true;
        QTest::newRow("types without data leave nothing and fail the line")
            << "createsavepoint(s,[quiet])" << QStringList{"quiet"} << QStringList()
            << "Savepoint 's' was not created: there is nothing of quiet to keep" << true;
        // The calls write "a:1", "b:1" and "a:2"; the last replaces the first block of "a", so
        // only two types remain.
        QTest::newRow("a type named twice keeps its second block")
            << "createsavepoint(s,[a,b,a])" << QStringList{"a", "b", "a"} << QStringList{"a", "b"} << QString() << false;
        QTest::newRow("an empty list creates nothing")
            << "createsavepoint(s,[])" << QStringList() << QStringList()
            << "Savepoint was not created, because nothing was selected." << true;
    }

    void createOutcomes()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QStringList, expectedTypes);
        QFETCH(QString, message);
        QFETCH(bool, fails);

        RecordingTypes types;
        types.add("a");
        types.add("b");
        types.add("quiet", false);
        CapturedLog log;
        // runScriptLine() gives the failure text, or an empty string when the line succeeds.
        QCOMPARE(testsupport::runScriptLine(line), fails ? message : QString());
        QCOMPARE(types.calls, expectedCalls);
        const Savepoint *savepoint = HistoryHandler::getInstance()->getSavepoint("s");
        // Without a savepoint an empty list is compared, which is what the failing rows expect.
        QCOMPARE(savepoint ? savepoint->getTypes() : QStringList(), expectedTypes);
        // The one row that creates a savepoint names "a" twice, so the block of the second call
        // must be the one kept.
        if (savepoint && expectedTypes.contains("a"))
            QCOMPARE(savepoint->getData("a"), QByteArray("a:2"));
        if (!message.isEmpty())
            QVERIFY2(log.contains(message), qPrintable(message));
    }

    void restoreAnnouncesTheOlderSavepointWithTheChosenTypes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("types");

        QTest::newRow("whole savepoint") << "restoresavepoint(twin)" << true << QStringList();
        QTest::newRow("subset") << "restoresavepoint(twin,[positions])" << false << QStringList{"positions"};
        // The chosen types are passed on unfiltered, so a listener must cope with a type that the
        // savepoint does not hold.
        QTest::newRow("type the savepoint lacks")
            << "restoresavepoint(twin,[positions,trajectory])" << false << QStringList{"positions", "trajectory"};
    }

    void restoreAnnouncesTheOlderSavepointWithTheChosenTypes()
    {
        QFETCH(QString, line);
        QFETCH(bool, whole);
        QFETCH(QStringList, types);

        HistoryHandler *handler = HistoryHandler::getInstance();
        // Two savepoints share a name and the one added first must be chosen. The pointer is kept
        // because the name cannot tell them apart.
        Savepoint *older = savepointWith("twin", {"positions", "selection"});
        handler->addSavepoint(older);
        handler->addSavepoint(savepointWith("twin", {"positions"}));
        RestoreListener listener;
        CapturedLog log;
        QVERIFY(runLine(line));
        QCOMPARE(listener.restores.size(), 1);
        QCOMPARE(listener.restores[0].savepoint, older);
        QCOMPARE(listener.restores[0].wholeSavepoint, whole);
        // Compared as sets, as the order of the chosen types carries no meaning; for a whole
        // savepoint both sides are empty.
        QCOMPARE(listener.restores[0].types, QSet<QString>(types.begin(), types.end()));
        QVERIFY(log.contains("Savepoint 'twin' loaded", qel::log::Information));
    }

    void restoreOfAnUnknownNameAnnouncesNothing()
    {
        RestoreListener listener;
        CapturedLog log;
        // The same text must come back as the line's failure and appear in the log as a warning,
        // so its wording is fixed in both places.
        QCOMPARE(testsupport::runScriptLine("restoresavepoint(nothing)"),
                 QString("The savepoint with name 'nothing' does not exists."));
        QVERIFY(listener.restores.isEmpty());
        QVERIFY(log.contains("The savepoint with name 'nothing' does not exists.", qel::log::Warning));
    }

    void listenersMayClearTheSavepointsDuringARestore()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        handler->addSavepoint(savepointWith("busy", {"positions"}));
        auto *manager = qel::main::EventManager::getInstance();
        // Only the address of this variable matters: it is the common owner key under which both
        // functions are registered and later removed.
        int owner = 0;
        QByteArray readAfterClear;
        // The first listener empties the list (as adding a model does), the second one still
        // reads the savepoint it was handed.
        manager->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE,
                                       [](qel::main::Event *) { HistoryHandler::getInstance()->clearSavepoints(); },
                                       &owner);
        // This relies on functions being called in the order of their registration, so that the
        // list is already empty here. The restore has to keep the savepoint alive until its last
        // listener has returned.
        manager->registerEventFunction(
            qel::events::history::SAVEPOINT_RESTORE,
            [&readAfterClear](qel::main::Event *e) {
                readAfterClear = static_cast<const Savepoint *>(e->getSender())->getData("positions");
            },
            &owner);
        QVERIFY(runLine("restoresavepoint(busy)"));
        // The second function refers to a local variable, so both are removed before the test
        // ends.
        manager->unregisterAllEventFunctionsOf(&owner);
        QCOMPARE(readAfterClear, QByteArray("positions"));
        QVERIFY(handler->getSavepoints().empty());
        // Once the list is cleared, the name can no longer be pinned, even though a restore was
        // using that savepoint a moment ago.
        QVERIFY(!handler->pinSavepoint("busy"));
    }

    void aBlockThatCannotBeWrittenFailsTheSavepoint()
    {
        // A module's block (its project entries in memory) that cannot be made whole fails
        // the savepoint with the reason, instead of a savepoint silently without that part.
        HistoryHandler::getInstance()->registerType(
            "blocks", new HistoryHandler::Callback([](Savepoint *savepoint) {
                // The writer gives its reason through abandon() and returns false. The failure
                // text then joins the label and the reason: "The test data", "could not be kept in
                // the savepoint", "File too large".
                const QByteArray block = qel::history::writeArchiveBlock(
                    QStringLiteral("The test data"), [](qel::io::VyrTarFile *archive) {
                        archive->abandon(QStringLiteral("File too large"));
                        return false;
                    });
                savepoint->addData("blocks", block);
            }),
            "Blocks", QIcon());
        CapturedLog log;
        const QString failure = testsupport::runScriptLine("createsavepoint(s,[blocks])");
        QVERIFY2(failure.contains("The test data could not be kept in the savepoint: File too large"), qPrintable(failure));
        // The failed line must leave no savepoint behind, not even an empty one.
        QVERIFY(!HistoryHandler::getInstance()->getSavepoint("s"));
    }

    void deleteRemovesOnlyTheNamedSavepoint()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        handler->addSavepoint(savepointWith("keep", {"a"}));
        handler->addSavepoint(savepointWith("drop", {"a"}));
        CapturedLog log;
        QVERIFY(runLine("deletesavepoint(drop)"));
        QCOMPARE(savepointNames(), QStringList{"keep"});
        QVERIFY(log.contains("Savepoint 'drop' deleted", qel::log::Information));
        // The second deletion no longer finds the name: it must fail with the message and leave
        // "keep" untouched.
        QCOMPARE(testsupport::runScriptLine("deletesavepoint(drop)"),
                 QString("The savepoint with name 'drop' does not exists."));
        QCOMPARE(savepointNames(), QStringList{"keep"});
        QVERIFY(log.contains("The savepoint with name 'drop' does not exists.", qel::log::Warning));
    }
};

QTEST_MAIN(TestHistoryCommands)
#include "tst_historycommands.moc"
