// Worker threads are sized by the cores a process may run on: a program started confined
// to some cores (taskset, a benchmark pinning its peers) must not start one thread per core
// of the machine that then take turns on its few.

#include "kernel/util/ParallelRun.h"

#include <QtTest>

#include <sched.h>

#include <thread>

namespace {

/// The first count CPUs of the set.
cpu_set_t firstOf(const cpu_set_t &allowed, int count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &set);
    return set;
}

bool confineTo(const cpu_set_t &set)
{
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

} // namespace

class TestParallelRun : public QObject
{
    Q_OBJECT

    cpu_set_t m_Allowed;

private slots:
    void initTestCase()
    {
        CPU_ZERO(&m_Allowed);
        QVERIFY(sched_getaffinity(0, sizeof(m_Allowed), &m_Allowed) == 0);
        QVERIFY(CPU_COUNT(&m_Allowed) > 0);
    }
    // Whatever a case did, the thread runs on its first cores again.
    void cleanup() { QVERIFY(confineTo(m_Allowed)); }

    void theCoresAreTheAffinitys_data()
    {
        QTest::addColumn<int>("cores");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("all allowed") << 0;
    }
    void theCoresAreTheAffinitys()
    {
        QFETCH(int, cores);
        if (cores > CPU_COUNT(&m_Allowed))
            QSKIP("fewer cores allowed than the case confines to");
        const std::size_t count = std::size_t(cores > 0 ? cores : CPU_COUNT(&m_Allowed));
        QVERIFY(confineTo(firstOf(m_Allowed, int(count))));
        QCOMPARE(std::size_t(qel::util::usableCores()), count);
        // Enough items for a part per core of any machine: the parts follow the cores, up
        // to the limit asked for.
        QCOMPARE(qel::util::partsFor(1000000, 1, 64), std::min<std::size_t>(count, 64));
        QCOMPARE(qel::util::partsFor(1000000, 1, 1), std::size_t(1));
        // A thread started now inherits the confinement.
        unsigned seen = 0;
        std::thread([&seen] { seen = qel::util::usableCores(); }).join();
        QCOMPARE(std::size_t(seen), count);
    }

    void smallInputsStayOnOnePart()
    {
        QCOMPARE(qel::util::partsFor(10, 100), std::size_t(1));
        QCOMPARE(qel::util::partsFor(0, 0), std::size_t(1));
    }
};

QTEST_APPLESS_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
