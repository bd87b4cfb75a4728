/*
 * Checks the history module through the global functions getFactory() and recycleFactory(): the
 * factory's description, the event category the module holds, its start-up report and the renewal
 * of the factory. The tests that need a module own one in a unique_ptr, so it is destroyed at the
 * latest when the test ends.
 */
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "marrable/ModuleHistory.h"

#include <QtTest>

#include <functional>
#include <memory>

class TestHistoryModule : public QObject
{
    Q_OBJECT
private slots:
    void factoryDescribesTheModule()
    {
        qel::main::ModuleFactory *factory = getFactory();
        QVERIFY(factory);
        // A repeated call gives the same factory as long as it has not been recycled.
        QCOMPARE(getFactory(), factory);
        const qel::main::InformationObject *info = factory->getInformationObject();
        QCOMPARE(info->getDescription(), QStringLiteral("Can take savepoints of the program state"));
        QCOMPARE(info->getName(), QStringLiteral("History"));
        QCOMPARE(info->getIconPath(), QStringLiteral(":/marrable/image/showsavepoints.png"));
        QVERIFY(!QIcon(info->getIconPath()).isNull());
    }

    void moduleHoldsTheHistoryCategoryWhileItLives()
    {
        auto *handler = qel::events::EventHandler::getInstance();
        std::unique_ptr<qel::main::Module> module(getFactory()->createModule());
        QVERIFY(handler->isCategoryRegistered(QStringLiteral("History")));
        QVERIFY(module->hasGUI());
        // Destroying the module has to give up its category as well.
        module.reset();
        QVERIFY(!handler->isCategoryRegistered(QStringLiteral("History")));
    }

    void startUpReportsOnce()
    {
        std::unique_ptr<qel::main::Module> module(getFactory()->createModule());
        QStringList texts;
        module->doStartupActions([&texts](const QString &text) { texts << text; });
        QCOMPARE(texts, QStringList{"Initializing history module"});
        // Calling an empty std::function throws this exception, so callers have to pass a real
        // callback.
        QVERIFY_EXCEPTION_THROWN(module->doStartupActions(qel::main::Module::StatusCallback()), std::bad_function_call);
    }

    void recyclingMakesANewFactoryNext()
    {
        getFactory();
        recycleFactory();
        qel::main::ModuleFactory *again = getFactory();
        // The pointers are not compared, since a new factory may get the old one's address.
        QVERIFY(again);
        QCOMPARE(again->getInformationObject()->getName(), QStringLiteral("History"));
    }
};

QTEST_MAIN(TestHistoryModule)
#include "tst_historymodule.moc"
