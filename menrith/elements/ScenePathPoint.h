#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {
namespace trajectory {

/// One vertex of a ScenePath: its position is the translation of its transform. Drawn as a
/// small square pyramid whose apex is the point (cyan, reddish while focused). Saved with
/// the common element XML only.
class MENRITH_EXPORT ScenePathPoint : public SceneElement
{
public:
    static const QString TypeName; ///< "ScenePathPoint"

    explicit ScenePathPoint(const QString &name = QString());
    ~ScenePathPoint() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

protected:
    void drawGL() override;
    void initializeGL() override {}
};

} // namespace trajectory
} // namespace scene
} // namespace qel
