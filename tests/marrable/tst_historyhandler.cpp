/*
 * Exercises the process-wide HistoryHandler, which keeps a list of savepoints and a registry of
 * savepoint types, together with the command lines that name them. The handler is a singleton, so
 * whatever a test leaves in it would reach the next one; cleanup() empties the list and the
 * registry for that reason. HistoryEventLog turns the savepoint events into strings,
 * savepointWithBlock() makes a savepoint the handler accepts, and trackedCallback() makes a
 * callback whose lifetime can be counted. The tests fill the handler, act on it and then compare
 * the recorded events, the log or the remaining list.
 */
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "marrable/commands/CreateSavepoint.h"
#include "marrable/commands/DeleteSavepoint.h"
#include "marrable/commands/RestoreSavepoint.h"
#include "tests/CapturedLog.h"

#include <QApplication>

#include <QtTest>

#include <algorithm>
#include <memory>

using qel::history::HistoryHandler;
using qel::history::Savepoint;

namespace {

/// Records the "History" events with the name of the savepoint each one carried (read
/// during the event, so the savepoint must still be alive then).
struct HistoryEventLog
{
    QStringList entries;
    HistoryEventLog()
    {
        auto *manager = qel::main::EventManager::getInstance();
        // The last argument, this, is the owner key of the registration. Both functions share it,
        // so one call in the destructor removes them together.
        manager->registerEventFunction(qel::events::history::SAVEPOINT_NEW, [this](qel::main::Event *e) {
            entries << QStringLiteral("new:") + static_cast<Savepoint *>(e->getData())->getName();
        }, this);
        manager->registerEventFunction(qel::events::history::SAVEPOINT_REMOVE, [this](qel::main::Event *e) {
            entries << QStringLiteral("remove:") + static_cast<Savepoint *>(e->getData())->getName();
        }, this);
    }
    // The event manager is a singleton and outlives this object. Its functions capture this, so
    // they must be gone before the log is destroyed, or the next event would write into dead
    // memory.
    ~HistoryEventLog() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
};

using testsupport::CapturedLog;

// The block is needed because the handler discards a savepoint that holds no data. The caller owns
// the result until it is passed to addSavepoint().
Savepoint *savepointWithBlock(const QString &name)
{
    auto *savepoint = new Savepoint(name);
    savepoint->addData(QStringLiteral("t"), QByteArray("x"));
    return savepoint;
}

/// A callback whose copies share one token: the token's use count tells whether the
/// handler still keeps the callback.
HistoryHandler::Callback *trackedCallback(const std::shared_ptr<int> &token, QStringList *calls, const QString &tag)
{
    // The token is captured by value, so a living callback adds one to its use count: 2 means the
    // test and one callback, 1 means the test alone. calls is a plain pointer and must be alive
    // whenever the callback is invoked.
    return new HistoryHandler::Callback([token, calls, tag](Savepoint *) { *calls << tag; });
}

} // namespace

class TestHistoryHandler : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, also after one that failed halfway, so a broken
    // test does not leave savepoints or types behind.
    void cleanup()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        handler->clearSavepoints();
        for (const auto &entry : handler->getRegisteredTypes())
            handler->unregisterType(entry.first);
    }

    // The first registration of a name wins. A second one changes neither the label nor the
    // callback and is logged as misuse.
    void secondRegistrationKeepsTheFirstAndDropsTheCallback()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        CapturedLog log;
        QStringList calls;
        auto firstToken = std::make_shared<int>(1);
        auto secondToken = std::make_shared<int>(2);
        handler->registerType("positions", trackedCallback(firstToken, &calls, "first"), "Positions", QIcon());
        handler->registerType("positions", trackedCallback(secondToken, &calls, "second"), "Other", QIcon());

        // Back to 1: only the local pointer is left, so the refused callback has been destroyed.
        // registerType() takes ownership of the callback even when it turns the type down.
        QCOMPARE(secondToken.use_count(), long(1));
        QCOMPARE(firstToken.use_count(), long(2));
        const HistoryHandler::Type *type = handler->getType("positions");
        QVERIFY(type);
        QCOMPARE(type->getLabel(), QStringLiteral("Positions"));
        (*type->getCallback())(nullptr);
        // Running the stored callback shows which of the two was kept. It ignores its savepoint
        // argument, so null will do.
        QCOMPARE(calls, QStringList{"first"});
        QVERIFY(log.sink->contains("Type positions is already registered!", qel::log::Misuse));
    }

    void emptyLabelAndIconFallBack()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        QPixmap pixmap(8, 8);
        // The window icon has to be a real one: two null icons share the cache key 0, and the
        // comparison below would then hold without any fallback.
        pixmap.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(pixmap));
        handler->registerType("selection", new HistoryHandler::Callback(), QString(), QIcon());
        const HistoryHandler::Type *type = handler->getType("selection");
        QCOMPARE(type->getLabel(), QStringLiteral("selection"));
        // Copies of a QIcon share their data and therefore their cache key, so equal keys show
        // that the type took over the window icon itself.
        QCOMPARE(type->getIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }

    // A pointer from getType() must outlast unregisterType(): the name can no longer be looked up,
    // but code that still holds the record can read it.
    void unregisteredRecordStaysReadable()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        handler->registerType("trajectory", new HistoryHandler::Callback(), "Trajectory", QIcon());
        const HistoryHandler::Type *type = handler->getType("trajectory");
        handler->unregisterType("trajectory");
        QVERIFY(!handler->getType("trajectory"));
        // Reads through the pointer fetched before the type was unregistered, so freeing the
        // record in unregisterType() would break this line.
        QCOMPARE(type->getLabel(), QStringLiteral("Trajectory"));
        // Registering the name again is a fresh registration.
        handler->registerType("trajectory", new HistoryHandler::Callback(), "Again", QIcon());
        QCOMPARE(handler->getType("trajectory")->getLabel(), QStringLiteral("Again"));
    }

    // Savepoint names need not be unique. Looking up and deleting by name take the first match in
    // the order of adding, so the older twin hides the newer one until it is gone.
    void sameNameActsOnTheOlderSavepoint()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        Savepoint *older = savepointWithBlock("twin");
        Savepoint *newer = savepointWithBlock("twin");
        handler->addSavepoint(older);
        handler->addSavepoint(newer);
        QCOMPARE(handler->getSavepoint("twin"), older);
        // Names are compared with case, so "Twin" does not find "twin".
        QVERIFY(!handler->getSavepoint("Twin"));

        HistoryEventLog events;
        // One call deletes one savepoint. The first takes the older twin, the second the newer,
        // and the third finds nothing, returns false and fires no event; hence two entries in the
        // log, not three.
        QVERIFY(handler->deleteSavepoint("twin"));
        QCOMPARE(handler->getSavepoint("twin"), newer);
        QVERIFY(handler->deleteSavepoint("twin"));
        QVERIFY(!handler->deleteSavepoint("twin"));
        QCOMPARE(events.entries, (QStringList{"remove:twin", "remove:twin"}));
        QVERIFY(handler->getSavepoints().empty());
    }

    void takenNamesGetTheFirstFreeCounter()
    {
        // Runs name their savepoints by the second they start in: two in one second must
        // not share a name, or restoring the one a console line names brings the other.
        HistoryHandler *handler = HistoryHandler::getInstance();
        QCOMPARE(handler->freeSavepointName("Indentation"), QStringLiteral("Indentation"));
        handler->addSavepoint(savepointWithBlock("Indentation"));
        // The bare name counts as the first, so the counter starts at 2.
        QCOMPARE(handler->freeSavepointName("Indentation"), QStringLiteral("Indentation (2)"));
        handler->addSavepoint(savepointWithBlock("Indentation (2)"));
        // Both "Indentation" and "Indentation (2)" are listed now, which makes 3 the first free
        // number.
        QCOMPARE(handler->freeSavepointName("Indentation"), QStringLiteral("Indentation (3)"));
        // Counters belong to one base name: a name nobody uses comes back unchanged, whatever
        // other names are taken.
        QCOMPARE(handler->freeSavepointName("Trajectory"), QStringLiteral("Trajectory"));
        // A timed name: the prefix and the time, and a counter when that second is taken.
        const QString first = handler->timedSavepointName("Trajectory");
        QVERIFY(first.startsWith("Trajectory "));
        handler->addSavepoint(savepointWithBlock(first));
        // Either the clock still shows the same second, and the taken name gets a counter, or it
        // has moved on and the time differs. The names are unequal in both cases, so the test does
        // not depend on its speed.
        const QString second = handler->timedSavepointName("Trajectory");
        QVERIFY(second != first);
        QVERIFY(!handler->getSavepoint(second));
    }

    void addingAnnouncesAndKeepsOrder()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        HistoryEventLog events;
        handler->addSavepoint(savepointWithBlock("a"));
        handler->addSavepoint(savepointWithBlock("b"));
        // No event loop runs between adding and comparing, so the events have to be fired inside
        // addSavepoint() itself.
        QCOMPARE(events.entries, (QStringList{"new:a", "new:b"}));
        const HistoryHandler::SavepointList list = handler->getSavepoints();
        QCOMPARE(int(list.size()), 2);
        // The list runs from the oldest savepoint to the newest, so the front is the one added
        // first.
        QCOMPARE(list.front()->getName(), QStringLiteral("a"));
    }

    void savepointWithoutBlocksIsDiscarded()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        CapturedLog log;
        HistoryEventLog events;
        // Ownership goes over with the call even though the savepoint is turned down, so no
        // pointer is kept here to delete.
        handler->addSavepoint(new Savepoint("empty"));
        QVERIFY(handler->getSavepoints().empty());
        // The check for blocks comes before the announcement: listeners do not hear of a savepoint
        // that is not listed.
        QVERIFY(events.entries.isEmpty());
        QVERIFY(log.sink->contains("Savepoint does not contain any data - ignoring.", qel::log::Notice));
    }

    void removeHandsOwnershipBackAndIgnoresStrangers()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        Savepoint *listed = savepointWithBlock("listed");
        handler->addSavepoint(listed);
        HistoryEventLog events;
        // This one lives on the stack and was not added. Removing it must neither fire an event
        // nor touch the list, let alone free it.
        Savepoint stranger("stranger");
        handler->removeSavepoint(&stranger);
        QVERIFY(events.entries.isEmpty());
        QCOMPARE(int(handler->getSavepoints().size()), 1);

        // Takes the savepoint off the list and announces it but leaves it alive. From here on the
        // caller owns it, which is why the name can still be read and the test deletes it.
        handler->removeSavepoint(listed);
        QCOMPARE(events.entries, QStringList{"remove:listed"});
        QVERIFY(handler->getSavepoints().empty());
        QCOMPARE(listed->getName(), QStringLiteral("listed"));
        delete listed;
    }

    void clearAnnouncesEverySavepointBeforeDeleting()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        {
            // The inner scope unsubscribes this log before the next one is made. Clearing an empty
            // list must fire nothing.
            HistoryEventLog events;
            handler->clearSavepoints();
            QVERIFY(events.entries.isEmpty());
        }
        handler->addSavepoint(savepointWithBlock("one"));
        handler->addSavepoint(savepointWithBlock("two"));
        HistoryEventLog events;
        // A listener told of a savepoint still finds it listed (a panel may read the list).
        QStringList listed;
        // Its value is of no interest. Its address is the owner key of the second listener, which
        // can so be removed apart from the event log.
        int token = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::history::SAVEPOINT_REMOVE,
            [&listed, handler](qel::main::Event *e) {
                auto *savepoint = static_cast<Savepoint *>(e->getData());
                const auto list = handler->getSavepoints();
                // The size is read while the event runs. "two of 2" shows that the list is still
                // whole when the second savepoint is announced; taking savepoints off one at a
                // time would give "two of 1".
                listed << QStringLiteral("%1 of %2").arg(savepoint->getName()).arg(list.size());
                if (std::find(list.begin(), list.end(), savepoint) == list.end())
                    listed << QStringLiteral("missing");
            },
            &token);
        handler->clearSavepoints();
        // The function refers to local variables, so it has to be unregistered before they go out
        // of scope.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&token);
        QCOMPARE(events.entries, (QStringList{"remove:one", "remove:two"}));
        QCOMPARE(listed, (QStringList{"one of 2", "two of 2"}));
        QVERIFY(handler->getSavepoints().empty());
    }

    void commandLinesNameEveryRegisteredTypeInOrder()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        // Registered out of order on purpose: the expected [a,b,c] is then the order by name, not
        // the order of registration.
        for (const char *name : {"b", "a", "c"})
            handler->registerType(name, new HistoryHandler::Callback(), QString(), QIcon());
        using qel::commands::history::CreateSavepoint;
        using qel::commands::history::RestoreSavepoint;
        // An empty type list stands for all registered types when creating. The empty name is left
        // out, so the type list becomes the sole argument.
        QCOMPARE(CreateSavepoint::buildCommandString(QString(), {}), QStringLiteral("createsavepoint([a,b,c])"));
        QCOMPARE(CreateSavepoint::buildCommandString("x", {}), QStringLiteral("createsavepoint(x,[a,b,c])"));
        // A list that was passed in keeps its order and is not sorted.
        QCOMPARE(CreateSavepoint::buildCommandString("x", {"c", "a"}), QStringLiteral("createsavepoint(x,[c,a])"));
        // Unlike creating, restoring does not spell out the types for an empty list but drops the
        // argument.
        QCOMPARE(RestoreSavepoint::buildCommandString("x", {}), QStringLiteral("restoresavepoint(x)"));
        QCOMPARE(RestoreSavepoint::buildCommandString("x", {"a", "b"}), QStringLiteral("restoresavepoint(x,[a,b])"));
    }

    void commandLinesKeepAwkwardNamesAsOneArgument_data()
    {
        // The names contain characters that mean something in a script line: the argument
        // separator, the end of a call, list brackets, quotes and a line end.
        QTest::addColumn<QString>("name");
        QTest::newRow("comma") << "Before, after";
        // Inserted as it is, this name would turn one line into two calls:
        // restoresavepoint(x),deletesavepoint(y).
        QTest::newRow("closing parenthesis") << "x),deletesavepoint(y";
        QTest::newRow("brackets and quote") << "[a] \"b\"";
        QTest::newRow("line break") << "one\ntwo";
    }

    void commandLinesKeepAwkwardNamesAsOneArgument()
    {
        QFETCH(QString, name);
        using qel::commands::history::CreateSavepoint;
        using qel::commands::history::DeleteSavepoint;
        using qel::commands::history::RestoreSavepoint;
        const QStringList lines{CreateSavepoint::buildCommandString(name, {"a", "b"}),
                                RestoreSavepoint::buildCommandString(name, {"a"}),
                                RestoreSavepoint::buildCommandString(name, {}),
                                DeleteSavepoint::buildCommandString(name)};
        // Matched to the lines by index. A type list counts as one argument however many types it
        // names, so a name with a list makes 2 and a name alone makes 1.
        const QList<int> argumentCounts{2, 2, 1, 1};
        for (int i = 0; i < lines.size(); ++i) {
            QString script;
            QStringList arguments;
            QVERIFY2(qel::main::ScriptLine::parse(lines[i], &script, &arguments), qPrintable(lines[i]));
            QCOMPARE(arguments.size(), argumentCounts[i]);
            // parse() has to undo whatever quoting the builders applied, giving back the exact
            // name.
            QCOMPARE(arguments.first(), name);
        }
    }
};

// These tests set a window icon and make pixmaps, which takes the full application object that
// this macro creates.
QTEST_MAIN(TestHistoryHandler)
#include "tst_historyhandler.moc"
