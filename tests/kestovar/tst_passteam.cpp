#include "kestovar/ParallelTasks.h"
#include "kestovar/PassTeam.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using qel::collision::PassTeam;

namespace {

/// Helper threads serving a team, as a pass's pool threads do once their exact stage is
/// done; joined when the team is closed.
class Helpers
{
public:
    Helpers(PassTeam &team, int count) : m_Team(team)
    {
        for (int i = 0; i < count; ++i)
            m_Threads.emplace_back([&team]() { team.serve(); });
    }
    ~Helpers()
    {
        m_Team.close();
        for (std::thread &t : m_Threads)
            t.join();
    }
    std::set<std::thread::id> ids() const
    {
        std::set<std::thread::id> out;
        for (const std::thread &t : m_Threads)
            out.insert(t.get_id());
        return out;
    }

private:
    PassTeam &m_Team;
    std::vector<std::thread> m_Threads;
};

/// What the tasks of one batch did: how often each ran, and on which threads.
struct Record
{
    explicit Record(int count) : runs(size_t(count)) {}
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    void ran(int i)
    {
        runs[size_t(i)].fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
};

} // namespace

class TestPassTeam : public QObject
{
    Q_OBJECT
private slots:
    /// Every task of every batch runs once, on the lead and the serving helpers only, on
    /// no more threads than the batch allows; batch after batch (each taken by the
    /// helpers anew); and when the batch holds at least as many tasks as threads, the
    /// helpers take part: the first tasks wait until that many threads are inside.
    void everyTaskRunsOnceOnTheLeadAndItsHelpers_data()
    {
        QTest::addColumn<int>("helpers");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::newRow("no helpers") << 0 << 7 << 4;
        QTest::newRow("one task") << 3 << 1 << 4;
        QTest::newRow("one thread allowed") << 3 << 9 << 1;
        QTest::newRow("two of four threads") << 3 << 9 << 2;
        QTest::newRow("all four threads") << 3 << 64 << 4;
        QTest::newRow("more threads than helpers") << 2 << 1000 << 8;
        QTest::newRow("as many tasks as threads") << 3 << 4 << 4;
    }
    void everyTaskRunsOnceOnTheLeadAndItsHelpers()
    {
        QFETCH(int, helpers);
        QFETCH(int, count);
        QFETCH(int, threads);
        PassTeam team;
        const std::thread::id lead = std::this_thread::get_id();
        std::set<std::thread::id> allowed{lead};
        {
            Helpers serving(team, helpers);
            const std::set<std::thread::id> ids = serving.ids();
            allowed.insert(ids.begin(), ids.end());
            QTRY_COMPARE(team.serving(), helpers);
            PassTeam::Lead leading(team);
            QCOMPARE(PassTeam::led(), &team);
            // How many threads a batch must see inside before its first tasks go on.
            const int quorum = count >= threads ? std::min(threads, helpers + 1) : 1;
            for (int batch = 0; batch < 5; ++batch) {
                Record record(count);
                std::atomic<int> inside{0};
                std::atomic<bool> stuck{false};
                static std::atomic<int> serials{0};
                const int serial = serials.fetch_add(1) + 1;
                team.run(count, threads, [&](int i) {
                    // Each thread counts itself once per batch.
                    thread_local int counted = 0;
                    if (counted != serial) {
                        counted = serial;
                        inside.fetch_add(1);
                    }
                    // Bounded: a helper that never comes fails the test instead of hanging it.
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (inside.load() < quorum && !stuck.load()) {
                        if (std::chrono::steady_clock::now() > giveUp)
                            stuck.store(true);
                        std::this_thread::yield();
                    }
                    record.ran(i);
                });
                QVERIFY(!stuck.load());
                for (int i = 0; i < count; ++i)
                    QCOMPARE(record.runs[size_t(i)].load(), 1);
                QVERIFY(int(record.threads.size()) <= std::max(1, std::min(threads, helpers + 1)));
                QVERIFY(int(record.threads.size()) >= quorum);
                for (const std::thread::id &id : record.threads)
                    QVERIFY(allowed.count(id) == 1);
            }
        }
        // The lead's end closed the team: the helpers left, and a late one leaves at once.
        QCOMPARE(PassTeam::led(), nullptr);
        QCOMPARE(team.serving(), 0);
        QVERIFY(!team.takesBatch());
        team.serve();
        QCOMPARE(team.serving(), 0);
    }

    /// A task of the lead's batch that shares work of its own gets it done by the pool,
    /// not by the team whose batch it is part of; and a thread that leads no team hands
    /// its tasks to the pool.
    void nestedTasksAndOtherThreadsUseThePool()
    {
        PassTeam team;
        Helpers serving(team, 2);
        QTRY_COMPARE(team.serving(), 2);
        std::vector<std::atomic<int>> inner(8 * 50);
        {
            PassTeam::Lead leading(team);
            QVERIFY(qel::collision::teamServesHere());
            std::atomic<int> wrongTeam{0}, outer{0};
            qel::collision::parallelTasks(8, 3, [&](int i) {
                outer.fetch_add(1);
                // On the lead inside its own batch the team is busy; on a helper no
                // team is led.
                const PassTeam *led = PassTeam::led();
                if ((led != &team && led != nullptr) || qel::collision::teamServesHere())
                    wrongTeam.fetch_add(1);
                qel::collision::parallelTasks(50, 4, [&](int k) { inner[size_t(i * 50 + k)].fetch_add(1); });
            });
            QCOMPARE(outer.load(), 8);
            QCOMPARE(wrongTeam.load(), 0);
            QVERIFY(qel::collision::teamServesHere());
        }
        for (const std::atomic<int> &runs : inner)
            QCOMPARE(runs.load(), 1);
        QVERIFY(!qel::collision::teamServesHere());
        std::atomic<bool> elsewhere{true};
        std::thread other([&]() { elsewhere.store(PassTeam::led() == nullptr && !qel::collision::teamServesHere()); });
        other.join();
        QVERIFY(elsewhere.load());
    }

    /// A task of the lead that throws ends the batch: when the exception leaves run, no
    /// helper is inside one of its tasks, and the next batch runs whole.
    void aThrowingTaskRetiresItsBatch()
    {
        PassTeam team;
        Helpers serving(team, 3);
        QTRY_COMPARE(team.serving(), 3);
        const std::thread::id lead = std::this_thread::get_id();
        std::atomic<int> running{0};
        std::atomic<bool> thrown{false};
        bool caught = false;
        try {
            team.run(400, 4, [&](int) {
                running.fetch_add(1);
                struct Leave
                {
                    std::atomic<int> &running;
                    ~Leave() { running.fetch_sub(1); }
                } leave{running};
                std::this_thread::yield();
                if (std::this_thread::get_id() == lead && !thrown.exchange(true))
                    throw std::runtime_error("task failed");
            });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        QVERIFY(caught);
        QCOMPARE(running.load(), 0);
        QVERIFY(team.takesBatch());
        Record record(50);
        team.run(50, 4, [&](int i) { record.ran(i); });
        for (int i = 0; i < 50; ++i)
            QCOMPARE(record.runs[size_t(i)].load(), 1);
    }

    /// Leads nest on one thread: the inner one's end gives the thread back to the outer.
    void leadsNest()
    {
        PassTeam outer, inner;
        {
            PassTeam::Lead a(outer);
            {
                PassTeam::Lead b(inner);
                QCOMPARE(PassTeam::led(), &inner);
            }
            QCOMPARE(PassTeam::led(), &outer);
        }
        QCOMPARE(PassTeam::led(), nullptr);
    }
};

QTEST_MAIN(TestPassTeam)
#include "tst_passteam.moc"
