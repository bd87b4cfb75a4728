/*
 * Shows a reference plane's colour and display switches in a dock and writes each change straight
 * back to the plane. The constructor reads the plane's state once, fills the widgets and connects
 * them; from then on control runs one way, from widget to slot to the plane's setter. It also
 * makes the dock and puts the panel into it, which createCustomGUI uses to return the dock rather
 * than the panel.
 */
#include "quarrow/gui/SceneReferencePlaneGUI.h"

#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>

namespace qel {
namespace gui {
namespace diagram {

SceneReferencePlaneGUI::SceneReferencePlaneGUI(qel::scene::diagram::SceneReferencePlane *plane)
    : QWidget(nullptr), mp_Plane(plane)
{
    QDockWidget *dock = createPanelDock(tr("ReferencePlane"), Qt::LeftDockWidgetArea);
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Plane color:"), this));
    row->addStretch();
    auto *swatch = new QColorFrame(plane->getPlaneColor(), this);
    swatch->setObjectName(QStringLiteral("planeColor"));
    row->addWidget(swatch);
    layout->addLayout(row);
    // The lambda drops the signal's second argument, as planeColorChanged takes the colour alone.
    connect(swatch, &QColorFrame::colorSelected, this, [this](const QColor &c, void *) { planeColorChanged(c); });

    // One entry ties a label to the plane's present state and to the slot that changes it, so the
    // loop below can build and connect every box alike.
    struct Switch
    {
        QString text;
        bool on;
        void (SceneReferencePlaneGUI::*slot)(bool);
    };
    const Switch switches[] = {
        {tr("Grid"), plane->isShowGrid(), &SceneReferencePlaneGUI::showGridChanged},
        {tr("Normal and direction"), plane->isShowNormalAndDirection(),
         &SceneReferencePlaneGUI::showNormalAndDirectionChanged},
        {tr("Fitting-Normals"), plane->isShowNormals(), &SceneReferencePlaneGUI::showNormalsChanged},
        {tr("Projected normals"), plane->isShowProjectedNormals(), &SceneReferencePlaneGUI::showProjectedNormalsChanged},
        {tr("Back-Projected normals"), plane->isShowBackProjectedNormals(),
         &SceneReferencePlaneGUI::showBackProjectedNormalsChanged},
        {tr("From Collisiongroups"), plane->isShowFromCollisiongroups(),
         &SceneReferencePlaneGUI::showFromCollisionGroupsChanged},
        {tr("Group Collisiongroups by color"), plane->isAutoGroupCollisiongroupsByColor(),
         &SceneReferencePlaneGUI::showAutoGroupCollisionGroupsByColorChanged},
    };
    for (const Switch &entry : switches) {
        auto *box = new QCheckBox(entry.text, this);
        // Set before connecting: toggled would otherwise fire for a box that starts ticked and
        // write the plane's own value back to it.
        box->setChecked(entry.on);
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, entry.slot);
    }
    layout->addStretch();
    // Makes the dock the parent of the panel, which was created without one. createCustomGUI
    // depends on this when it asks for parentWidget().
    dock->setWidget(this);
}

void SceneReferencePlaneGUI::planeColorChanged(const QColor &color)
{
    // An invalid QColor, such as a default-constructed one, leaves the plane's colour as it is.
    if (color.isValid())
        mp_Plane->setPlaneColor(color);
}

void SceneReferencePlaneGUI::showGridChanged(bool on)
{
    mp_Plane->setShowGrid(on);
}

void SceneReferencePlaneGUI::showNormalAndDirectionChanged(bool on)
{
    mp_Plane->setShowNormalAndDirection(on);
}

void SceneReferencePlaneGUI::showNormalsChanged(bool on)
{
    mp_Plane->setShowNormals(on);
}

void SceneReferencePlaneGUI::showProjectedNormalsChanged(bool on)
{
    mp_Plane->setShowProjectedNormals(on);
}

void SceneReferencePlaneGUI::showBackProjectedNormalsChanged(bool on)
{
    mp_Plane->setShowBackProjectedNormals(on);
}

void SceneReferencePlaneGUI::showFromCollisionGroupsChanged(bool on)
{
    mp_Plane->setShowFromCollisiongroups(on);
}

void SceneReferencePlaneGUI::showAutoGroupCollisionGroupsByColorChanged(bool on)
{
    mp_Plane->setAutoGroupCollisiongroupsByColor(on);
}

} // namespace diagram
} // namespace gui

namespace scene {
namespace diagram {

// Widgets are made on the application thread; the dock owns the panel.
QWidget *SceneReferencePlane::createCustomGUI()
{
    QWidget *dock = nullptr;
    // Capturing dock by reference works because invokeSync returns only after the lambda has run;
    // a call that was merely queued would write to a local variable that is gone.
    qel::util::WorkerDelegate::invokeSync(
        [this, &dock] { dock = (new qel::gui::diagram::SceneReferencePlaneGUI(this))->parentWidget(); });
    return dock;
}

} // namespace diagram
} // namespace scene
} // namespace qel
