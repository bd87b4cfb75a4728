#pragma once

#include <functional>
#include <memory>

class QObject;

namespace qel {
namespace main {
class Event;
}
namespace gui {
namespace indentation {

/// Keeps a widget's activation connected exactly while the global scene's transforms are
/// not locked (a search holds the lock while it runs): calls `reconnect(unlocked)` at
/// creation and on every "SCENE_TRANSFORM_LOCKED" / "SCENE_TRANSFORM_UNLOCKED". The call
/// runs in the thread that fires the lock events; it must only disconnect and connect
/// signals, which Qt allows from any thread. Destroyed first by its widget: it is then never
/// called again, and waits for a call that runs.
class TransformLockFollower
{
public:
    TransformLockFollower(QObject *widget, std::function<void(bool unlocked)> reconnect);
    ~TransformLockFollower();
    TransformLockFollower(const TransformLockFollower &) = delete;
    TransformLockFollower &operator=(const TransformLockFollower &) = delete;

    /// Whether the global scene's transforms are locked now.
    static bool transformsLocked();

private:
    std::unique_ptr<class EventGuard> mp_Events;
};

} // namespace indentation
} // namespace gui
} // namespace qel
