#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"

#include <QtTest>

#include <functional>
#include <thread>

using qel::util::VyrObservedClass;
using qel::util::VyrObserver;

namespace {

class Watcher : public VyrObserver
{
public:
    std::function<void(VyrObservedClass *)> onUpdate;
    int updates = 0;
    void update(VyrObservedClass *observed, void *) override
    {
        ++updates;
        if (onUpdate)
            onUpdate(observed);
    }
};

} // namespace

class TestObservers : public QObject
{
    Q_OBJECT

private slots:
    // The debug checks of the waiting paths rely on knowing whether the calling thread is
    // inside a notification: only that thread, only while update runs, nested or not.
    void notificationDepthIsPerThreadAndEndsWithTheNotification()
    {
        VyrObservedClass outer;
        VyrObservedClass inner;
        Watcher outerWatcher;
        Watcher innerWatcher;
        bool insideOuter = false;
        bool insideInner = false;
        bool otherThreadInside = true;
        bool afterInnerStillInside = false;
        innerWatcher.onUpdate = [&](VyrObservedClass *) { insideInner = VyrObservedClass::isInsideNotification(); };
        outerWatcher.onUpdate = [&](VyrObservedClass *) {
            insideOuter = VyrObservedClass::isInsideNotification();
            std::thread other([&] { otherThreadInside = VyrObservedClass::isInsideNotification(); });
            other.join();
            inner.informObservers();
            afterInnerStillInside = VyrObservedClass::isInsideNotification();
        };
        outer.attachObserver(&outerWatcher);
        inner.attachObserver(&innerWatcher);

        QVERIFY(!VyrObservedClass::isInsideNotification());
        outer.informObservers();
        QVERIFY(insideOuter);
        QVERIFY(insideInner);
        QVERIFY(!otherThreadInside);
        QVERIFY(afterInnerStillInside);
        QVERIFY(!VyrObservedClass::isInsideNotification());
    }

    // Observers may detach themselves inside update; a later notification skips them.
    void observerDetachesItselfInsideUpdate()
    {
        VyrObservedClass observed;
        Watcher first;
        Watcher second;
        first.onUpdate = [&](VyrObservedClass *o) { o->detachObserver(&first); };
        observed.attachObserver(&first);
        observed.attachObserver(&second);
        observed.informObservers();
        observed.informObservers();
        QCOMPARE(first.updates, 1);
        QCOMPARE(second.updates, 2);
        QVERIFY(!VyrObservedClass::isInsideNotification());
    }
};

QTEST_GUILESS_MAIN(TestObservers)
#include "tst_observers.moc"
