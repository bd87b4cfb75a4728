#pragma once

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {

/// A point the user drags to edit the element that owns it, drawn as a red dot. It hangs
/// below its owner for good and is never saved: the owner rebuilds it.
class SceneDragHandle : public SceneElement
{
protected:
    SceneDragHandle(const QString &name, SceneElement *owner, const Matrix &transform);

    void drawGL() override;
    void initializeGL() override {}
};

} // namespace scene
} // namespace qel
