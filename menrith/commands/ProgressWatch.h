#pragma once

#include <cstddef>

namespace qel {
namespace commands {
namespace trajectory {

/// Watches the rounds of a run that go on after a recovery: a round makes progress when it
/// brings the element nearer to the target it aims at (the next key or path point) by at
/// least the minimal progress. A recovery may take a step every round and still cycle at
/// an obstacle for ever; after MaxRoundsWithoutProgress rounds in a row without progress
/// the run is to end with the steps it has. One run, one thread.
class ProgressWatch
{
public:
    static constexpr int MaxRoundsWithoutProgress = 25;

    explicit ProgressWatch(double minimalProgress) : m_MinimalProgress(minimalProgress) {}

    /// After a round that goes on: target tells the aim apart (the number of keys or points
    /// left; a new aim starts afresh), distance is what is left to it. False when the run
    /// is to end.
    bool roundGoesOn(std::size_t target, double distance)
    {
        if (!m_Watching || target != m_Target) {
            m_Watching = true;
            m_Target = target;
            m_Best = distance;
            m_Rounds = 0;
            return true;
        }
        if (distance <= m_Best - m_MinimalProgress) {
            m_Best = distance;
            m_Rounds = 0;
            return true;
        }
        return ++m_Rounds < MaxRoundsWithoutProgress;
    }

private:
    double m_MinimalProgress;
    bool m_Watching = false;
    std::size_t m_Target = 0;
    double m_Best = 0.0;
    int m_Rounds = 0;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
