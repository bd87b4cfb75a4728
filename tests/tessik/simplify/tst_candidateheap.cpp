// The simplifier's candidate heap built and purged on several threads: the same heap, and
// so the same order among equal priorities, as on one thread.

#include "tessik/simplify/CandidateHeap.h"
#include "tests/OneCore.h"

#include <QTest>

#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <random>
#include <vector>

using qel::lod::simplify::CandidateHeap;

namespace {

struct Entry
{
    float priority;
    std::uint32_t id;
    std::uint32_t unused[2];
};

/// Many entries on few priorities, so that most of them tie.
std::vector<Entry> entries(std::size_t count)
{
    std::mt19937 random(7);
    std::vector<Entry> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = Entry{float(random() % 64), std::uint32_t(i), {0, 0}};
    return out;
}

/// Builds a heap of the entries, pops a thousand, drops every third id of the others and
/// pops what is left: the ids in the order they came out.
std::vector<std::uint32_t> popOrder(const std::vector<Entry> &all)
{
    std::vector<std::uint32_t> order;
    CandidateHeap<Entry> heap;
    heap.reserve(all.size());
    Entry *in = heap.appendInPlace(all.size());
    std::copy(all.begin(), all.end(), in);
    heap.makeHeap();
    for (std::size_t i = 0; i < 1000; ++i)
        order.push_back(heap.pop().id);
    heap.removeIf([](const Entry &e) { return e.id % 3 == 0; });
    float last = -1.0f;
    while (!heap.empty()) {
        const Entry e = heap.pop();
        if (e.priority < last)
            qFatal("out of order");
        last = e.priority;
        order.push_back(e.id);
    }
    return order;
}

} // namespace

class TestCandidateHeap : public QObject
{
    Q_OBJECT

private slots:
    void threadsBuildTheSameHeapAsOne();
    void takingTheTopLeavesASlotForThePush();
};

void TestCandidateHeap::threadsBuildTheSameHeapAsOne()
{
    const std::vector<Entry> all = entries(400000);
    if (testsupport::usableCoreCount() < 2)
        QSKIP("one core: the heap is never built on several threads here");
    // The number of threads follows the cores the calling thread may use.
    std::vector<std::uint32_t> alone;
    QVERIFY(testsupport::onOneCore([&] { alone = popOrder(all); }));
    const std::vector<std::uint32_t> shared = popOrder(all);

    QVERIFY(alone == shared);
    // Each entry came out once, except the ones dropped.
    std::vector<int> seen(all.size(), 0);
    for (std::uint32_t id : shared)
        ++seen[id];
    for (std::size_t i = 1000; i < shared.size(); ++i)
        QVERIFY(shared[i] % 3 != 0);
    for (std::size_t id = 0; id < all.size(); ++id)
        QVERIFY(seen[id] == 1 || (seen[id] == 0 && id % 3 == 0));
}

void TestCandidateHeap::takingTheTopLeavesASlotForThePush()
{
    // Random pushes, pops, takes and purges against an ordered reference: every entry taken
    // is a cheapest one, and a peek shows the cheapest of the rest.
    std::mt19937 random(11);
    CandidateHeap<Entry> heap;
    std::multiset<std::pair<float, std::uint32_t>> reference;
    std::uint32_t id = 0;
    for (int step = 0; step < 200000; ++step) {
        const unsigned what = random() % 64;
        if (what < 32 || reference.empty()) {
            const float priority = float(random() % 1000);
            heap.push(Entry{priority, id, {0, 0}});
            reference.insert({priority, id++});
        } else if (what < 63) {
            const Entry e = what < 45 ? heap.pop() : heap.takeTop();
            QCOMPARE(e.priority, reference.begin()->first);
            QVERIFY(reference.erase({e.priority, e.id}) == 1);
        } else {
            heap.removeIf([](const Entry &e) { return e.id % 7 == 0; });
            for (auto it = reference.begin(); it != reference.end();)
                it = it->second % 7 == 0 ? reference.erase(it) : std::next(it);
        }
        QCOMPARE(heap.size(), reference.size());
        const Entry *next = heap.peek();
        QCOMPARE(next == nullptr, reference.empty());
        if (next != nullptr)
            QCOMPARE(next->priority, reference.begin()->first);
    }
}

QTEST_GUILESS_MAIN(TestCandidateHeap)
#include "tst_candidateheap.moc"
