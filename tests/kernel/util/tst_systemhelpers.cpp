/*
 * Checks the memory figures, the stopwatch and the random numbers of the utility layer. The
 * meminfo parsers are fed fixed texts, so their results can be compared exactly, while the live
 * machine figures are only checked for plausibility. Random values are tested by range and by
 * repeating a seed, since single draws cannot be predicted here.
 */
#include "kernel/util/MemInfo.h"
#include "kernel/util/Random.h"
#include "kernel/util/TimeProbe.h"

#include <QtTest>

using namespace qel::util;

class TestSystemHelpers : public QObject
{
    Q_OBJECT
private slots:
    // Both parsers read the same text. The texts give kB and the expected values are bytes, hence
    // the factor 1024; a figure that is absent or unreadable is expected as 0.
    void meminfoParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint64>("available");
        QTest::addColumn<quint64>("total");
        QTest::newRow("modern kernel")
            << QByteArray("MemTotal:       16314376 kB\nMemFree:          512000 kB\nMemAvailable:    8000000 kB\n"
                          "Buffers:          100000 kB\nCached:          2000000 kB\n")
            << quint64(8000000) * 1024 << quint64(16314376) * 1024;
        // Without a MemAvailable line the figure is summed: 100 + 20 + 300 = 420 kB. The 5 kB of
        // SwapCached must stay out, although that name ends in Cached.
        QTest::newRow("old kernel: free + buffers + cached")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\nSwapCached: 5 kB\n")
            << quint64(420) * 1024 << quint64(1000) * 1024;
        // 8589934592 is 2^33, so the kB number itself overflows 32 bits even before it is
        // multiplied by 1024.
        QTest::newRow("available beyond 4 GiB") << QByteArray("MemAvailable: 8589934592 kB\n")
                                                << quint64(8589934592ULL) * 1024 << quint64(0);
        QTest::newRow("empty") << QByteArray() << quint64(0) << quint64(0);
        QTest::newRow("garbage value") << QByteArray("MemAvailable: lots kB\nMemTotal: -5 kB\n") << quint64(0)
                                       << quint64(0);
        // A name has to match as a whole: neither a prefix nor a suffix around MemAvailable may
        // let the 9 kB through.
        QTest::newRow("similar name is not taken") << QByteArray("XMemAvailable: 9 kB\nMemAvailableX: 9 kB\n")
                                                   << quint64(0) << quint64(0);
    }
    void meminfoParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint64, available);
        QFETCH(quint64, total);
        QCOMPARE(MemInfo::parseAvailableMemory(text), available);
        QCOMPARE(MemInfo::parseTotalMemory(text), total);
    }

    void machineFiguresArePlausible()
    {
        const quint64 total = MemInfo::getTotalMemory();
        const quint64 available = MemInfo::getAvailableMemory();
        QVERIFY(total > 0);
        QVERIFY(available > 0);
        QVERIFY(available <= total);
    }

    void stoppedProbeKeepsItsTotal()
    {
        // Passing false builds a probe that has not started, so its total is exactly 0.0.
        TimeProbe idle(false);
        QVERIFY(!idle.isRunning());
        QCOMPARE(idle.getTotalElapsedTime(), 0.0);

        TimeProbe probe; // running from construction
        QVERIFY(probe.isRunning());
        probe.stop();
        const qint64 first = probe.getTotalElapsedNanoseconds();
        QCOMPARE(probe.getTotalElapsedNanoseconds(), first); // no counting while stopped
        probe.stop();                                          // a second stop changes nothing
        QCOMPARE(probe.getTotalElapsedNanoseconds(), first);
        probe.start();
        probe.stop();
        QVERIFY(probe.getTotalElapsedNanoseconds() >= first); // stretches add up
        // The probe was stopped before, so reset clears the total and leaves it stopped.
        probe.reset();
        QCOMPARE(probe.getTotalElapsedTime(), 0.0);
        QVERIFY(!probe.isRunning());
    }

    void randomStaysInRange_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::newRow("colour channel") << 0 << 255;
        QTest::newRow("negative") << -10 << -3;
        QTest::newRow("single value") << 7 << 7;
        QTest::newRow("reversed bounds give minimum") << 5 << 1;
        // This range holds 2^32 values, one more than even an unsigned int can represent, so a
        // width computed as maximum - minimum + 1 in 32 bits would overflow.
        QTest::newRow("whole int range") << std::numeric_limits<int>::min() << std::numeric_limits<int>::max();
    }
    void randomStaysInRange()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        for (int i = 0; i < 2000; ++i) {
            const int v = Random::random(minimum, maximum);
            // With bounds 5 and 1 no value fits the range, and the agreed answer is the minimum,
            // 5.
            if (maximum < minimum)
                QCOMPARE(v, minimum);
            else
                QVERIFY(v >= minimum && v <= maximum);
            QVERIFY(Random::random() >= 0);
            const double d = Random::randomDouble();
            // The upper end is exclusive, so scaling by n and truncating gives an index below n
            // for small n.
            QVERIFY(d >= 0.0 && d < 1.0);
        }
    }

    void seededSequencesRepeat()
    {
        auto draw = [] {
            QList<int> values;
            for (int i = 0; i < 16; ++i)
                values << Random::random() % 256;
            return values;
        };
        Random::setSeed(1234);
        const QList<int> first = draw();
        Random::setSeed(1234);
        QCOMPARE(draw(), first);
        // Guards the comparison above: a generator that returned one constant would repeat
        // perfectly too.
        QVERIFY(QSet<int>(first.begin(), first.end()).size() > 1);
    }
};

QTEST_GUILESS_MAIN(TestSystemHelpers)
#include "tst_systemhelpers.moc"
