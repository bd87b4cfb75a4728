/*
 * Builds a dock panel whose spin box and check box start from the values of an octree element and
 * write later edits straight back to it.
 */
#include "kestovar/gui/SceneOctreeGUI.h"

#include "kestovar/elements/SceneOctreeBase.h"
#include "kestovar/octree/OctreeBase.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QSpinBox>

namespace qel {
namespace gui {
namespace collision {

SceneOctreeGUI::SceneOctreeGUI(qel::scene::collision::SceneOctreeBase *element) : QWidget(nullptr), mp_Element(element)
{
    QDockWidget *dock = createPanelDock(QStringLiteral("SceneOctree"), Qt::RightDockWidgetArea);
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Visible depth:"), this));
    row->addStretch();
    auto *depth = new QSpinBox(this);
    depth->setObjectName(QStringLiteral("depth"));
    const qel::collision::OctreeBase *octree = mp_Element->getOctree();
    // The range is set before the value because setValue clamps to it: at a depth of 6, a stored 9
    // shows as 6. Without an octree only 0 can be chosen.
    depth->setRange(0, octree ? int(octree->getDepth()) : 0);
    depth->setValue(mp_Element->getShowUntilDepth());
    // Connected after setValue, so filling in the start value does not write to the element.
    connect(depth, QOverload<int>::of(&QSpinBox::valueChanged), this, &SceneOctreeGUI::depthValueChanged);
    row->addWidget(depth);
    layout->addLayout(row);
    auto *only = new QCheckBox(tr("only show current level"), this);
    only->setChecked(mp_Element->isShowOnlyLevel());
    connect(only, &QCheckBox::toggled, this, &SceneOctreeGUI::onlyLevel);
    layout->addWidget(only);
    dock->setWidget(this);
}

SceneOctreeGUI::~SceneOctreeGUI() = default;

void SceneOctreeGUI::depthValueChanged(int value)
{
    // A negative value is cut to 0 before the cast, which would turn -1 into the largest unsigned
    // number.
    mp_Element->setShowUntilDepth(unsigned(value < 0 ? 0 : value));
}

void SceneOctreeGUI::onlyLevel(bool only)
{
    mp_Element->setShowOnlyLevel(only);
}

} // namespace collision
} // namespace gui
} // namespace qel
