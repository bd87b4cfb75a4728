#pragma once

#include "kestovar/KestovarExport.h"

#include <QWidget>

namespace qel {
namespace scene {
namespace collision {
class SceneOctreeBase;
}
} // namespace scene
namespace gui {
namespace collision {

/// The property panel of an octree display element: the deepest level drawn ("Visible
/// depth:", 0 to the octree's depth) and "only show current level".
///
/// Made on the application thread by the element's createCustomGUI, inside a dock window
/// "SceneOctree" of the main window's right dock area, which becomes its parent and owner.
/// The element is not owned and must have an octree; the panel shows the values the element
/// had when it was made.
class KESTOVAR_EXPORT SceneOctreeGUI : public QWidget
{
    Q_OBJECT
public:
    explicit SceneOctreeGUI(qel::scene::collision::SceneOctreeBase *element);
    ~SceneOctreeGUI() override;

    /// The dock window holding the panel.
    QWidget *getDock() const { return parentWidget(); }

public slots:
    void depthValueChanged(int value);
    void onlyLevel(bool only);

private:
    qel::scene::collision::SceneOctreeBase *mp_Element;
};

} // namespace collision
} // namespace gui
} // namespace qel
