/*
 * Keeps two stacks of mementos and moves steps between them. Undo and redo share step(), which
 * pops the newest memento of one stack, restores it and pushes its counterpart on the other. The
 * stacks change only under one mutex, which is let go before announce() compares what is possible
 * now with what listeners were last told and fires the differences. Mementos that leave the
 * history are held in locals, so their destructors run outside the lock.
 */
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"

#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace qel {
namespace main {

struct UndoRedoManager::Private
{
    mutable std::mutex mutex;
    std::deque<std::unique_ptr<Memento>> undoStack; // newest at the back
    std::deque<std::unique_ptr<Memento>> redoStack;
    // Bounds the undo stack only; the redo stack is never trimmed.
    int maximumSteps = 0;
    // What listeners were last told, so that only changes are announced.
    bool undoAnnounced = false;
    bool redoAnnounced = false;

    // Caller holds the mutex; returns what to delete once the mutex is let go.
    std::vector<std::unique_ptr<Memento>> trim()
    {
        std::vector<std::unique_ptr<Memento>> dropped;
        // With a limit of 3 and 5 undo steps, the two at the front are moved out, oldest first,
        // and 3 remain.
        if (maximumSteps > 0)
            while (static_cast<int>(undoStack.size()) > maximumSteps) {
                dropped.push_back(std::move(undoStack.front()));
                undoStack.pop_front();
            }
        return dropped;
    }
};

UndoRedoManager::UndoRedoManager() : d(new Private) {}

UndoRedoManager::~UndoRedoManager() = default;

UndoRedoManager *UndoRedoManager::getInstance()
{
    // Never deleted, so the history stays usable during static destruction.
    static UndoRedoManager *instance = new UndoRedoManager;
    return instance;
}

void UndoRedoManager::addMemento(Memento *memento)
{
    if (!memento)
        return;
    std::unique_ptr<Memento> owned(memento);
    // Declared outside the locked block: a memento whose destructor called back into the manager
    // would deadlock on the mutex, which is not recursive.
    std::deque<std::unique_ptr<Memento>> droppedRedo;
    std::vector<std::unique_ptr<Memento>> droppedOld;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->undoStack.push_back(std::move(owned));
        droppedRedo.swap(d->redoStack);
        droppedOld = d->trim();
    }
    announce();
}

void UndoRedoManager::clear()
{
    std::deque<std::unique_ptr<Memento>> undoStack, redoStack;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        undoStack.swap(d->undoStack);
        redoStack.swap(d->redoStack);
    }
    announce();
}

bool UndoRedoManager::undo()
{
    return step(true);
}

bool UndoRedoManager::redo()
{
    return step(false);
}

bool UndoRedoManager::step(bool undoing)
{
    std::unique_ptr<Memento> memento;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto &from = undoing ? d->undoStack : d->redoStack;
        if (from.empty())
            return false;
        // Taken off before it is restored, so another thread undoing meanwhile gets the next older
        // memento and not this one.
        memento = std::move(from.back());
        from.pop_back();
    }

    // Restoring runs element code that fires events: no lock of ours is held.
    std::unique_ptr<Memento> counterpart;
    bool restored = false;
    try {
        // Must come before restore(), which replaces the very state the counterpart records. If
        // either call throws, restored stays false and the counterpart is discarded.
        counterpart.reset(memento->createCounterpart());
        memento->restore();
        restored = true;
    } catch (const std::exception &e) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "UndoRedo",
                              "%s failed: %s", undoing ? "Undo" : "Redo", e.what());
    }

    // A null counterpart still counts as success, but the step then cannot be reversed.
    if (restored && counterpart) {
        // Locals are destroyed in reverse order, so this one, declared before the lock, deletes
        // its mementos after the mutex is free.
        std::vector<std::unique_ptr<Memento>> droppedOld;
        std::lock_guard<std::mutex> lock(d->mutex);
        if (undoing) {
            d->redoStack.push_back(std::move(counterpart));
        } else {
            // Pushed directly, because addMemento would empty the redo stack and lose the steps
            // still to be redone.
            d->undoStack.push_back(std::move(counterpart));
            droppedOld = d->trim();
        }
    }
    announce();
    return restored;
}

bool UndoRedoManager::canUndo() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return !d->undoStack.empty();
}

bool UndoRedoManager::canRedo() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return !d->redoStack.empty();
}

int UndoRedoManager::getUndoCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<int>(d->undoStack.size());
}

int UndoRedoManager::getRedoCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<int>(d->redoStack.size());
}

void UndoRedoManager::setMaximumSteps(int steps)
{
    std::vector<std::unique_ptr<Memento>> dropped;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // A negative limit is stored as 0 and read back as 0.
        d->maximumSteps = steps < 0 ? 0 : steps;
        dropped = d->trim();
    }
    announce();
}

int UndoRedoManager::getMaximumSteps() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->maximumSteps;
}

void UndoRedoManager::announce()
{
    // Each change of state is announced once. No lock is held while firing: a listener
    // may hand work to another thread that changes the history in turn.
    bool undoChanged = false, redoChanged = false, undoNow = false, redoNow = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        undoNow = !d->undoStack.empty();
        redoNow = !d->redoStack.empty();
        // The first memento turns undoNow true while undoAnnounced is false, so the event fires; a
        // second memento leaves both true and fires nothing.
        undoChanged = undoNow != d->undoAnnounced;
        redoChanged = redoNow != d->redoAnnounced;
        // Recorded under the same lock as the comparison, so two threads announcing at once do not
        // both report one change.
        d->undoAnnounced = undoNow;
        d->redoAnnounced = redoNow;
    }
    auto *events = EventManager::getInstance();
    if (undoChanged)
        events->fireEvent(undoNow ? events::global::UNDO_AVAILABLE : events::global::UNDO_NOT_AVAILABLE,
                          nullptr, this);
    if (redoChanged)
        events->fireEvent(redoNow ? events::global::REDO_AVAILABLE : events::global::REDO_NOT_AVAILABLE,
                          nullptr, this);
}

} // namespace main
} // namespace qel
