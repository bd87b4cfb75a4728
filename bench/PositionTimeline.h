#pragma once

// When each position of a grid-job run started and finished, and on which worker's thread,
// from the manager's "POSITION_CALCULATION_STARTED"/"FINISHED" events (fired on the
// workers' threads: the local worker's, and each remote worker's for its peer).

#include "dunmire/IndentationEvents.h"
#include "kernel/main/events/EventManager.h"

#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class PositionTimeline
{
public:
    struct Span
    {
        qint64 start = -1; ///< ns since the timeline began
        qint64 end = -1;
        std::thread::id thread;
    };
    struct Worker
    {
        int positions = 0;
        qint64 firstResult = -1; ///< ns
    };

    /// Starts the clock and listens until destroyed.
    PositionTimeline()
    {
        m_Clock.start();
        auto *events = qel::main::EventManager::getInstance();
        events->registerEventFunction(qel::events::indentation::POSITION_CALCULATION_STARTED,
                                      qel::main::EventFunction([this](qel::main::Event *e) { started(e->getData()); }),
                                      this);
        events->registerEventFunction(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                                      qel::main::EventFunction([this](qel::main::Event *e) { finished(e->getData()); }),
                                      this);
    }
    ~PositionTimeline() { stop(); }
    /// Stops listening (the run has ended; later runs fire the same events).
    void stop() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    PositionTimeline(const PositionTimeline &) = delete;
    PositionTimeline &operator=(const PositionTimeline &) = delete;

    qint64 now() const { return m_Clock.nsecsElapsed(); }
    /// The first position handed to any worker, in ns; -1 when none.
    qint64 firstStart() const { return m_FirstStart; }
    /// The first position whose results are in, in ns; -1 when none.
    qint64 firstResult() const { return m_FirstResult; }
    /// The last start of each of the positions with its end (a position a peer gave back
    /// starts again), in their order; an empty span for one never started.
    template <class Positions>
    std::vector<Span> spans(const Positions &positions) const
    {
        std::vector<Span> list;
        for (const auto *position : positions) {
            const auto found = m_Spans.find(position);
            list.push_back(found != m_Spans.end() ? found->second : Span());
        }
        return list;
    }
    /// Positions and first result per worker thread, the busiest first.
    std::vector<Worker> workers() const
    {
        std::vector<Worker> list;
        for (const auto &entry : m_Workers)
            list.push_back(entry.second);
        std::sort(list.begin(), list.end(), [](const Worker &a, const Worker &b) { return a.positions > b.positions; });
        return list;
    }

private:
    void started(const void *position)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const qint64 t = now();
        if (m_FirstStart < 0)
            m_FirstStart = t;
        Span &span = m_Spans[position];
        span.start = t;
        span.end = -1;
        span.thread = std::this_thread::get_id();
    }
    void finished(const void *position)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const qint64 t = now();
        if (m_FirstResult < 0)
            m_FirstResult = t;
        m_Spans[position].end = t;
        Worker &worker = m_Workers[std::this_thread::get_id()];
        if (worker.firstResult < 0)
            worker.firstResult = t;
        ++worker.positions;
    }

    QElapsedTimer m_Clock;
    std::mutex m_Mutex;
    qint64 m_FirstStart = -1;
    qint64 m_FirstResult = -1;
    std::map<const void *, Span> m_Spans;
    std::map<std::thread::id, Worker> m_Workers;
};

} // namespace bench
