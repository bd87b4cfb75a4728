#pragma once

#include "ostrel/OstrelExport.h"

namespace qel {
namespace main {
class Event;
}
namespace scene {

/// Empties the undo and redo history whenever a scene element is destroyed: undo steps
/// hold plain pointers to the elements they move.
class OSTREL_EXPORT SceneUndoObserver
{
public:
    SceneUndoObserver();
    ~SceneUndoObserver();
    SceneUndoObserver(const SceneUndoObserver &) = delete;
    SceneUndoObserver &operator=(const SceneUndoObserver &) = delete;

    void elementDeleted(qel::main::Event *event);
};

} // namespace scene
} // namespace qel
