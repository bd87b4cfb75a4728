/*
 * Keeps one process-wide list of owners and their questions behind a mutex, and puts the questions
 * one after another when settle is called. An empty list answers at once; otherwise the work is
 * handed to the application thread while the caller waits. The mutex is released before a question
 * runs, so that question may itself add or remove owners.
 */
#include "kernel/main/app/UnsavedEditors.h"

#include "kernel/util/WorkerDelegate.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <mutex>

namespace qel {
namespace main {

namespace {

struct Registry
{
    std::mutex mutex;
    QList<QPair<const void *, UnsavedEditors::Ask>> owners;
};

Registry &registry()
{
    // Built on first use, so registering works however early it happens.
    static Registry instance;
    return instance;
}

} // namespace

void UnsavedEditors::add(const void *owner, Ask ask)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.owners.append(qMakePair(owner, std::move(ask)));
}

void UnsavedEditors::remove(const void *owner)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.owners.erase(std::remove_if(r.owners.begin(), r.owners.end(),
                                  [owner](const QPair<const void *, Ask> &entry) { return entry.first == owner; }),
                   r.owners.end());
}

bool UnsavedEditors::settle()
{
    {
        // Nothing to ask (every run without a screen): no hand-over.
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.owners.isEmpty())
            return true;
    }
    bool settled = true;
    util::WorkerDelegate::invokeSync([&settled] {
        // Keys are copied because the list may change while a question is open; an owner added
        // meanwhile is not asked in this pass.
        QList<const void *> owners;
        {
            Registry &r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            for (const auto &entry : r.owners)
                owners << entry.first;
        }
        for (const void *owner : owners) {
            // A question's own event loop may let an editor go meanwhile: each is looked up
            // again right before it is asked.
            Ask ask;
            {
                Registry &r = registry();
                std::lock_guard<std::mutex> lock(r.mutex);
                for (const auto &entry : r.owners)
                    if (entry.first == owner)
                        ask = entry.second;
            }
            // An owner removed meanwhile leaves ask empty and is passed over as settled.
            if (ask && !ask()) {
                settled = false;
                return;
            }
        }
    });
    return settled;
}

} // namespace main
} // namespace qel
