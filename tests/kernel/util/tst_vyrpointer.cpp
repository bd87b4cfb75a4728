/*
 * Checks when an intrusively counted object dies: the count lives in the object, handles raise and
 * lower it, and the drop to zero deletes it. Each Counted adds one to an int of its test when
 * destroyed, so a test sees a missing, early or double deletion.
 */
#include "kernel/util/Logger.h"
#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "tests/CapturedLog.h"

#include <QtTest>

using namespace qel::util;

namespace {
// The int must outlive the object, since the destructor writes to it.
struct Counted : VyrMemoryManaged<Counted>
{
    explicit Counted(int *deaths) : m_Deaths(deaths) {}
    ~Counted() override { ++*m_Deaths; }
    int *m_Deaths;
};
} // namespace

class TestVyrPointer : public QObject
{
    Q_OBJECT
private slots:
    void selfAssignmentKeepsObjectAlive()
    {
        int deaths = 0;
        VyrPointer<Counted> p(new Counted(&deaths));
        // The handle is given the object it already holds. Dropping the old reference before
        // taking the new one would bring the count from 1 to 0 and delete it.
        p = p.get();
        QCOMPARE(deaths, 0);
        QCOMPARE(p->getRefCount(), 1);
        p = VyrPointer<Counted>(p);
        QCOMPARE(deaths, 0);
        p.release();
        QCOMPARE(deaths, 1);
    }

    void unheldObjectLivesUntilAHandleDropsIt()
    {
        int deaths = 0;
        auto *raw = new Counted(&deaths);
        // Construction alone takes no reference: a raises the count to 1 and b to 2, and the end
        // of the block brings it back to 0.
        QCOMPARE(raw->getRefCount(), 0);
        {
            VyrPointer<Counted> a(raw);
            VyrPointer<Counted> b = a;
            QCOMPARE(raw->getRefCount(), 2);
        }
        QCOMPARE(deaths, 1);
    }

    void unownedHandleNeverCountsButItsCopiesDo()
    {
        int deaths = 0;
        VyrPointer<Counted> owner(new Counted(&deaths));
        VyrPointer<Counted> back = VyrPointer<Counted>::unowned(owner.get());
        QCOMPARE(owner->getRefCount(), 1);
        {
            const VyrPointer<Counted> copy = back;
            QCOMPARE(owner->getRefCount(), 2);
        }
        // A move hands on the unowned state, so the count stays 1 and the release below takes
        // nothing from owner.
        VyrPointer<Counted> moved = std::move(back);
        QCOMPARE(owner->getRefCount(), 1);
        moved.release();
        QCOMPARE(deaths, 0);
        QCOMPARE(owner->getRefCount(), 1);

        // Assigning makes an unowned handle an ordinary one.
        VyrPointer<Counted> reused = VyrPointer<Counted>::unowned(owner.get());
        reused = owner;
        QCOMPARE(owner->getRefCount(), 2);
        owner.release();
        QCOMPARE(deaths, 0);
        reused.release();
        QCOMPARE(deaths, 1);
    }

    void directDeleteOfReferencedObjectWarns()
    {
        testsupport::CapturedLog log;
        int deaths = 0;
        auto *raw = new Counted(&deaths);
        // Two references without a handle supply the 2 in the expected message.
        raw->ref();
        raw->ref();
        delete raw;
        QVERIFY(log.sink->contains(QStringLiteral("is still referenced (2) by a smart-pointer"), 1000));
    }

    void concurrentCopiesKeepCountExact()
    {
        int deaths = 0;
        VyrPointer<Counted> shared(new Counted(&deaths));
        QVector<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            // Capturing by value gives each closure a handle of its own, and the four threads make
            // 80000 copy and release pairs on one count. Once the threads are finished and
            // deleted, just the reference of shared remains.
            threads << QThread::create([shared] {
                for (int i = 0; i < 20000; ++i) {
                    VyrPointer<Counted> copy = shared;
                    copy.release();
                }
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(shared->getRefCount(), 1);
        QCOMPARE(deaths, 0);
    }
};

QTEST_GUILESS_MAIN(TestVyrPointer)
#include "tst_vyrpointer.moc"
