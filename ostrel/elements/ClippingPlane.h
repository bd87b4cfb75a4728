#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneSlotElement.h"

namespace qel {
namespace main {
class Event;
}
namespace gui {
class ClippingPlaneGUI;
}
namespace scene {

/// Cuts away, with one of the GL clip planes, the half-space behind its local z = 0 plane
/// for everything drawn below it. Optionally caps the cut surfaces of the mesh elements
/// below it in their clipping colours. The scene hands out the clip-plane slot.
class OSTREL_EXPORT ClippingPlane : public SceneElement, public SceneSlotElement
{
public:
    static const QString TypeName; ///< "ClippingPlane"

    ClippingPlane();
    ~ClippingPlane() override;

    static SceneElement *createElement();

    QString getTypeName() const override { return TypeName; }

    SlotKind getSlotKind() const override { return CLIPPING_PLANE_SLOT; }
    bool occupiesSlot() const override;

    /// The clip-plane slot (0 to 5) the scene gave the element; -1 when none was free.
    int getPlaneNumber() const { return getSlotNumber(); }
    /// Only the scene calls this when it adds or removes the element.
    void setPlaneNumber(int number) { setSlotNumber(number); }

    bool isColoringEnabled() const { return m_ColoringEnabled; }
    void enableColoring(bool enable);

    void draw() override;

    /// Every mesh element below element, depth first in child order.
    static HandleList collectModels(const SceneElement *element, HandleList *list = nullptr);

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;

    /// Caps the cut surfaces with a stencil pass.
    void glDrawClippedPlane();
    /// Clips with every clipping plane from the root down to element and draws the mesh
    /// elements on that path.
    static void glDrawClippedElement(SceneElement *element);

private:
    void modelAdded(qel::main::Event *event);
    void modelRemoved(qel::main::Event *event);
    /// True when the walk from start upward through the parents reaches this plane.
    bool isAncestorOf(const SceneElement *start) const;

    qel::gui::ClippingPlaneGUI *mp_Panel = nullptr;
    bool m_ColoringEnabled = false;
};

} // namespace scene
} // namespace qel
