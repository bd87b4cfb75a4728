#pragma once

#include <functional>
#include <vector>

namespace qel {
namespace commands {
namespace trajectory {

/// The undo steps of a run's set-up: each is pushed once its part of the set-up is done and
/// all run in reverse order when the object goes, however the run ends (an exception
/// included). A step that throws is skipped; the others still run. One thread.
class RunTearDown
{
public:
    RunTearDown() = default;
    RunTearDown(const RunTearDown &) = delete;
    RunTearDown &operator=(const RunTearDown &) = delete;
    ~RunTearDown()
    {
        while (!m_Steps.empty()) {
            const std::function<void()> step = std::move(m_Steps.back());
            m_Steps.pop_back();
            try {
                step();
            } catch (...) {
            }
        }
    }
    void push(std::function<void()> step) { m_Steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> m_Steps;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
