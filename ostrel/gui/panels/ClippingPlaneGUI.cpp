/*
 * Builds a dock with a colouring check box and a list of mesh rows, and writes the user's choices
 * back to the plane and the meshes. Additions and removals pass through m_Calls to the application
 * thread, where addRow and removeRow keep the layout and m_Rows in step. The map is also what
 * colorChanged consults before it touches an element.
 */
#include "ostrel/gui/panels/ClippingPlaneGUI.h"

#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>

namespace qel {
namespace gui {

using qel::scene::SceneVCGModel;
using ModelHandle = qel::util::VyrPointer<SceneVCGModel>;

ClippingPlaneGUI::ClippingPlaneGUI(qel::scene::ClippingPlane *plane) : QObject(nullptr), mp_Plane(plane)
{
    mp_Dock = createPanelDock(QStringLiteral("ClippingPlaneGUI"), 1);
    auto *content = new QWidget;
    mp_Layout = new QBoxLayout(QBoxLayout::TopToBottom, content);
    mp_Coloring = new QCheckBox(tr("Enable coloring"), content);
    // Set before the connect below, so showing the plane's present state does not write it back.
    mp_Coloring->setChecked(mp_Plane->isColoringEnabled());
    connect(mp_Coloring, &QCheckBox::stateChanged, this, &ClippingPlaneGUI::coloringChanged);
    mp_Layout->addWidget(mp_Coloring);
    mp_Layout->addSpacing(10);
    mp_Layout->addStretch();
    mp_Dock->setWidget(content);
}

ClippingPlaneGUI::~ClippingPlaneGUI()
{
    // Comes first because queued calls hold a bare this; after it they are dropped instead of
    // reaching a dead panel.
    m_Calls.end();
    if (mp_Dock)
        mp_Dock->deleteLater();
    m_Rows.clear();
}

QWidget *ClippingPlaneGUI::getWidget() const
{
    return mp_Dock.data();
}

void ClippingPlaneGUI::addModel(SceneVCGModel *model)
{
    if (!model)
        return;
    // The handle keeps the element for the hand-over from another thread.
    const ModelHandle handle(model);
    m_Calls.run([this, handle] { addRow(handle); });
}

void ClippingPlaneGUI::removeModel(SceneVCGModel *model)
{
    if (!model)
        return;
    // Holding the element until the call has run keeps its address from being reused by another
    // element, which would make the lookup hit the wrong row.
    const ModelHandle handle(model);
    m_Calls.run([this, handle] { removeRow(handle.get()); });
}

void ClippingPlaneGUI::addRow(const ModelHandle &model)
{
    if (!mp_Dock)
        return;
    const auto existing = m_Rows.find(model.get());
    // The old row goes before the new place is worked out, so m_Rows.size() counts just the rows
    // that stay.
    if (existing != m_Rows.end()) {
        delete existing->second.widget;
        m_Rows.erase(existing);
    }
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    auto *name = new QLabel(model->getName(), row);
    name->setMinimumWidth(20);
    layout->addWidget(name);
    auto *swatch = new QColorFrame(model->getClippingColor(), row);
    swatch->setData(model.get());
    connect(swatch, &QColorFrame::colorSelected, this, &ClippingPlaneGUI::colorChanged);
    layout->addWidget(swatch);
    // Below the check box and its spacing, after the rows before it.
    mp_Layout->insertWidget(int(m_Rows.size()) + 2, row);
    // Stored after the insertion, whose index counts the earlier rows: with two rows present the
    // new one goes to 2 + 2 = 4, just ahead of the stretch.
    m_Rows[model.get()] = Row{model, row};
}

void ClippingPlaneGUI::removeRow(const SceneVCGModel *model)
{
    const auto found = m_Rows.find(model);
    if (found == m_Rows.end())
        return;
    // Without the dock the row widgets are gone too, so only the map entry is left to remove.
    if (mp_Dock) {
        // Out of the layout now, so the next row's place counts only living rows.
        mp_Layout->removeWidget(found->second.widget);
        // deleteLater() waits for the event loop; hiding takes the row off the screen now.
        found->second.widget->hide();
        found->second.widget->deleteLater();
    }
    m_Rows.erase(found);
}

void ClippingPlaneGUI::coloringChanged(int state)
{
    // Only the fully checked state switches colouring on.
    mp_Plane->enableColoring(state == Qt::Checked);
}

void ClippingPlaneGUI::colorChanged(const QColor &color, void *model)
{
    // Only elements that still have a row: the swatch's pointer is never trusted alone.
    const auto found = m_Rows.find(static_cast<const SceneVCGModel *>(model));
    if (found != m_Rows.end())
        found->second.model->setClippingColor(color);
}

} // namespace gui
} // namespace qel
