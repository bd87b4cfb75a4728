#pragma once

#include "quarrow/QuarrowExport.h"

#include <QWidget>

namespace qel {
namespace scene {
namespace diagram {
class SceneReferencePlane;
}
}
namespace gui {
namespace diagram {

/// The reference plane's panel in the dock "ReferencePlane": the plane colour and seven
/// switches of what the plane draws. It does not follow changes made elsewhere. The
/// plane outlives it (the plane's custom GUI).
class QUARROW_EXPORT SceneReferencePlaneGUI : public QWidget
{
    Q_OBJECT
public:
    explicit SceneReferencePlaneGUI(qel::scene::diagram::SceneReferencePlane *plane);

public slots:
    void planeColorChanged(const QColor &color);
    void showGridChanged(bool on);
    void showNormalAndDirectionChanged(bool on);
    void showNormalsChanged(bool on);
    void showProjectedNormalsChanged(bool on);
    void showBackProjectedNormalsChanged(bool on);
    void showFromCollisionGroupsChanged(bool on);
    void showAutoGroupCollisionGroupsByColorChanged(bool on);

private:
    qel::scene::diagram::SceneReferencePlane *mp_Plane;
};

} // namespace diagram
} // namespace gui
} // namespace qel
