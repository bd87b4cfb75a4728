#pragma once

#include "ostrel/OstrelExport.h"

#include <functional>
#include <memory>

namespace qel {
namespace gui {

/// Hands widget work of one owner (a panel, a row) to the application thread.
///
/// Scene events and observer notifications arrive on whichever thread caused them, often
/// a command thread; widgets may only be touched on the application thread. run() does
/// the call at once when it is made there and nothing of this owner is still waiting;
/// otherwise it queues the call (through WorkerDelegate from other threads) behind the
/// owner's earlier calls, so the owner sees its changes in the order they were made.
///
/// The object is a cheap handle: copies share one state, so an event callback can keep a
/// copy without keeping a pointer to the owner. The owner calls end() (on the
/// application thread, typically first thing in its destructor); calls that have not
/// run by then are dropped, so a queued call never reaches a deleted owner.
class OSTREL_EXPORT ApplicationThreadCalls
{
public:
    ApplicationThreadCalls();

    /// Runs the call on the application thread while the owner lives (see above).
    void run(std::function<void()> call) const;
    /// Drops every call that has not run yet and refuses later ones. Application thread.
    void end() const;
    bool hasEnded() const;
    /// True while calls wait for the application thread.
    bool isWaiting() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace gui
} // namespace qel
