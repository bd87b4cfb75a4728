// Large blocks are mapped in from several threads before they are filled; what a vector
// already holds must come through its growth untouched, and the new room must be usable.

#include "kernel/util/HugePages.h"

#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// The process's resident memory in bytes (0 where /proc is missing).
long long residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

} // namespace

class TestHugePages : public QObject
{
    Q_OBJECT

private slots:
    void growingKeepsTheHeldElements_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("wanted");
        // Below and above the size from which the room is touched in parallel (4 MiB),
        // and a vector holding more than one touched stretch already.
        QTest::newRow("small") << 1000 << 100000;
        QTest::newRow("large") << 5000 << 6000000;
        QTest::newRow("large, much held") << 3000000 << 9000000;
    }
    void growingKeepsTheHeldElements()
    {
        QFETCH(int, held);
        QFETCH(int, wanted);
        std::vector<std::uint64_t> v;
        for (int i = 0; i < held; ++i)
            v.push_back(0x0101010101010101ull * std::uint64_t(i % 251 + 1));
        qel::util::reserveLarge(v, std::size_t(wanted));
        QVERIFY(v.capacity() >= std::size_t(wanted));
        for (int i = 0; i < held; ++i)
            QCOMPARE(v[std::size_t(i)], 0x0101010101010101ull * std::uint64_t(i % 251 + 1));
        v.resize(std::size_t(wanted), 7);
        QCOMPARE(v[std::size_t(held)], std::uint64_t(7));
        QCOMPARE(v.back(), std::uint64_t(7));
    }

    void aFreshBlockCanBeTouchedWhateverItsSize_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::newRow("empty") << qulonglong(0);
        QTest::newRow("one page") << qulonglong(4096);
        QTest::newRow("odd size over the threshold") << qulonglong((std::size_t(33) << 20) + 123);
    }
    void aFreshBlockCanBeTouchedWhateverItsSize()
    {
        QFETCH(qulonglong, bytes);
        std::unique_ptr<char[]> block(new char[std::size_t(bytes) + 1]);
        block[std::size_t(bytes)] = 'x'; // the byte after the block stays as it is
        qel::util::prepareFreshBlock(block.get(), std::size_t(bytes));
        QCOMPARE(block[std::size_t(bytes)], 'x');
    }

    void largeBlocksStartOnAHugePage_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<bool>("aligned");
        QTest::newRow("small") << qulonglong(1000) << false;
        QTest::newRow("from the threshold on") << qulonglong(qel::util::LargeBlockBytes) << true;
        QTest::newRow("odd size over several huge pages") << qulonglong((std::size_t(5) << 20) + 3) << true;
    }
    void largeBlocksStartOnAHugePage()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(bool, aligned);
        qel::util::LargeBlock<char> block{std::size_t(bytes)};
        if (aligned)
            QCOMPARE(reinterpret_cast<std::uintptr_t>(block.get()) % qel::util::HugePageBytes, std::uintptr_t(0));
        // Every byte asked for is there (the sanitizers check the bounds).
        std::memset(block.get(), 0x5A, std::size_t(bytes));
        QCOMPARE(block[std::size_t(bytes) - 1], char(0x5A));
    }

    void largeArraysAreAlignedAsTheirElementsAsk_data()
    {
        QTest::addColumn<qulonglong>("count");
        QTest::newRow("small") << qulonglong(3);
        QTest::newRow("large") << qulonglong(qel::util::LargeBlockBytes / 32 + 1);
    }
    void largeArraysAreAlignedAsTheirElementsAsk()
    {
        QFETCH(qulonglong, count);
        struct alignas(32) Record
        {
            double x[3] = {1, 2, 3};
        };
        qel::util::LargeArray<Record> records(static_cast<std::size_t>(count));
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(records.data());
        QCOMPARE(at % 32, std::uintptr_t(0));
        if (count * sizeof(Record) >= qel::util::LargeBlockBytes)
            QCOMPARE(at % qel::util::HugePageBytes, std::uintptr_t(0));
        QCOMPARE(records.back().x[2], 3.0);
        records.push_back(Record());
        QCOMPARE(reinterpret_cast<std::uintptr_t>(records.data()) % 32, std::uintptr_t(0));
    }

    // A model's load frees blocks of tens of megabytes (the file image, the clean-up's
    // tables) and asks for others. Once the heap has handed back one such block, its
    // allocator keeps later ones of that size resident after they are freed; a large block
    // must leave whatever came before it, or every load adds its file image to the process.
    void aFreedLargeBlockLeavesTheProcess()
    {
#if defined(QEL_LARGE_BLOCKS_FROM_HEAP)
        QSKIP("large blocks come from the heap in this build");
#else
        if (residentBytes() == 0)
            QSKIP("no /proc/self/status");
        constexpr std::size_t MiB = std::size_t(1) << 20;
        // Raises the heap's threshold for mapping blocks of their own to 24 MiB (as a freed
        // file image does).
        void *raise = std::malloc(24 * MiB);
        QVERIFY(raise != nullptr);
        std::memset(raise, 1, 24 * MiB);
        std::free(raise);

        const long long before = residentBytes();
        for (int round = 0; round < 3; ++round) {
            qel::util::LargeBlock<char> block(16 * MiB + 5);
            std::memset(block.get(), 0x5A, 16 * MiB + 5);
            QVERIFY(residentBytes() - before >= static_cast<long long>(12 * MiB));
        }
        const long long after = residentBytes();
        QVERIFY2(after - before < static_cast<long long>(4 * MiB),
                 qPrintable(QStringLiteral("%1 MiB still resident").arg(double(after - before) / MiB)));
#endif
    }
};

QTEST_APPLESS_MAIN(TestHugePages)
#include "tst_hugepages.moc"
