#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {

/// A point the user drags to edit the element that owns it, drawn as a red dot. It hangs
/// below its owner for good and is never saved: the owner rebuilds it. The owner holds its
/// handles counted; a handle's link to the owner does not count (no reference cycle), and
/// the owner clears it with detachFromOwner() when it goes first.
class OSTREL_EXPORT SceneDragHandle : public SceneElement
{
public:
    /// Called by the owner's destructor: the handle no longer names its owner.
    void detachFromOwner()
    {
        Handle owner;
        {
            std::lock_guard<std::mutex> parent(m_ChildsMutex);
            owner = std::move(mp_Parent);
        }
    }

protected:
    SceneDragHandle(const QString &name, SceneElement *owner, const Matrix &transform);

    void drawGL() override;
    void initializeGL() override {}
};

} // namespace scene
} // namespace qel
