/*
 * Tests how calls handed to an ApplicationThreadCalls are run: at once on the application thread,
 * later and in order when one came from another thread, and not at all once the owner has ended.
 * Work is handed over with runInPlainThread, checked as still pending, and then let through with
 * flushPosted.
 */
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QThread>
#include <QtTest>

using namespace paneltest;
using qel::gui::ApplicationThreadCalls;

class TestApplicationThreadCalls : public QObject
{
    Q_OBJECT
private slots:
    void runsAtOnceOnTheApplicationThread()
    {
        ApplicationThreadCalls calls;
        bool ran = false;
        calls.run([&ran] { ran = true; });
        QVERIFY(ran);
        QVERIFY(!calls.isWaiting());
    }

    void keepsTheOrderAcrossThreads()
    {
        ApplicationThreadCalls calls;
        QStringList order;
        QList<QThread *> threads;
        const auto record = [&order, &threads](const QString &what) {
            return [&order, &threads, what] {
                order << what;
                threads << QThread::currentThread();
            };
        };
        // The thread is joined without serving events here, so the call is queued but cannot have
        // run yet.
        runInPlainThread([&] { calls.run(record("from a command thread")); });
        QVERIFY(calls.isWaiting());
        // Behind the call that waits, although made on the application thread.
        calls.run(record("from the application thread"));
        QVERIFY(order.isEmpty());
        flushPosted();
        QCOMPARE(order, QStringList({"from a command thread", "from the application thread"}));
        for (QThread *thread : threads)
            QCOMPARE(thread, QCoreApplication::instance()->thread());
        QVERIFY(!calls.isWaiting());
    }

    void dropsWhatWaitsWhenTheOwnerEnds()
    {
        int ran = 0;
        {
            ApplicationThreadCalls calls;
            const ApplicationThreadCalls copy = calls;
            // The thread works on its own copy, which has to see the end() made on the original.
            runInPlainThread([copy, &ran] { copy.run([&ran] { ++ran; }); });
            calls.end();
            QVERIFY(copy.hasEnded());
            // With no end() before it, this call would run at once on this thread.
            copy.run([&ran] { ++ran; });
        }
        flushPosted();
        QCOMPARE(ran, 0);
    }
};

QTEST_MAIN(TestApplicationThreadCalls)
#include "tst_applicationthreadcalls.moc"
