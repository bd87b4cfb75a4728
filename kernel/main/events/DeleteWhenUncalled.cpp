/*
 * Postpones a deletion while other threads still run calls of the owner, by polling from a timer
 * on the application thread and by blocking elsewhere.
 */
#include "kernel/main/events/DeleteWhenUncalled.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QTimer>

namespace qel {
namespace main {

namespace {
// How soon the application thread looks again whether a released object may go.
const int RetryDeletionMs = 5;
} // namespace

void deleteWhenUncalled(const void *owner, std::function<bool()> released, std::function<void()> deletion)
{
    // Asked again on every retry, since the timer re-enters this function; an empty function
    // counts as released.
    if (released && !released())
        return;
    EventManager *events = EventManager::getInstance();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && qel::util::WorkerDelegate::isApplicationThread()) {
        if (events->isCalledElsewhere(owner)) {
            QTimer::singleShot(RetryDeletionMs, app, [owner, released, deletion] {
                deleteWhenUncalled(owner, released, deletion);
            });
            return;
        }
    } else {
        // Also taken when there is no QCoreApplication, whose event loop the retries need.
        events->awaitCallsElsewhere(owner);
    }
    deletion();
}

} // namespace main
} // namespace qel
