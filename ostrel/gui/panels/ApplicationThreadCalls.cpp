#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace qel {
namespace gui {

using qel::util::WorkerDelegate;

struct ApplicationThreadCalls::State
{
    // Both are read on other threads, written on the application thread (ended) or on
    // any thread (waiting).
    std::atomic<bool> ended{false};
    std::atomic<int> waiting{0};
};

ApplicationThreadCalls::ApplicationThreadCalls() : d(std::make_shared<State>()) {}

void ApplicationThreadCalls::run(std::function<void()> call) const
{
    if (!call || d->ended.load())
        return;
    const bool onApplicationThread = WorkerDelegate::isApplicationThread();
    if (onApplicationThread && d->waiting.load() == 0) {
        call();
        return;
    }
    std::shared_ptr<State> state = d;
    state->waiting.fetch_add(1);
    std::function<void()> queued = [state, call] {
        state->waiting.fetch_sub(1);
        if (!state->ended.load())
            call();
    };
    if (!onApplicationThread) {
        WorkerDelegate::invoke(queued);
        return;
    }
    // Behind the calls other threads posted already: the same queue WorkerDelegate uses.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, queued, Qt::QueuedConnection);
    else
        queued();
}

void ApplicationThreadCalls::end() const
{
    d->ended.store(true);
}

bool ApplicationThreadCalls::hasEnded() const
{
    return d->ended.load();
}

bool ApplicationThreadCalls::isWaiting() const
{
    return d->waiting.load() > 0;
}

} // namespace gui
} // namespace qel
