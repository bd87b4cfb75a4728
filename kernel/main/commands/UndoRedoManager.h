#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Memento.h"

#include <memory>

namespace qel {
namespace main {

/// The application's undo and redo history of mementos.
///
/// A new memento starts a new branch: the redo history is dropped. Undo takes the newest
/// memento, records its counterpart for redo, then restores it; redo works the same way
/// the other direction. Whenever undo or redo becomes possible or impossible, the
/// "Global" events UNDO_AVAILABLE / UNDO_NOT_AVAILABLE and REDO_AVAILABLE /
/// REDO_NOT_AVAILABLE are fired (sender: the manager), after the change and without
/// any lock held. Thread-safe.
class KERNEL_EXPORT UndoRedoManager
{
public:
    static UndoRedoManager *getInstance();

    /// Takes the memento over; null is ignored.
    void addMemento(Memento *memento);
    /// Deletes the whole history.
    void clear();

    /// False when there is nothing to undo or the memento failed (it is dropped then).
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    int getUndoCount() const;
    int getRedoCount() const;

    /// Keeps at most that many undo steps, dropping the oldest; 0 (the default) keeps all.
    void setMaximumSteps(int steps);
    int getMaximumSteps() const;

    /// Only for tests and private instances; the application uses getInstance.
    UndoRedoManager();
    ~UndoRedoManager();
    UndoRedoManager(const UndoRedoManager &) = delete;
    UndoRedoManager &operator=(const UndoRedoManager &) = delete;

private:
    bool step(bool undoing);
    void announce();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace main
} // namespace qel
