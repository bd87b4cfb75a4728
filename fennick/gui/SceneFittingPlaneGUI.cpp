/*
 * Builds the controls for a fitting plane's colours, visibility, inversion and alignment, and
 * forwards each user change to the plane. Two local helpers create the repeated colour rows and
 * check boxes and return the new control, which the constructor then connects to its slot. Data
 * flows from the plane to the controls only during construction, so a change made to the plane
 * elsewhere does not show in an open panel. The plane is a raw pointer that must stay valid while
 * the panel can receive input.
 */
#include "fennick/gui/SceneFittingPlaneGUI.h"

#include "fennick/scene/SceneFittingPlane.h"

#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QRadioButton>

namespace qel {
namespace gui {
namespace fittingtools {

namespace {

// The panel becomes the parent of the label and the swatch and so owns them; the row layout passes
// to the given layout. The swatch is returned unconnected, with its start colour already set.
QColorFrame *colourRow(QBoxLayout *layout, QWidget *panel, const QString &label, const QColor &colour,
                       const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, panel));
    row->addStretch();
    auto *swatch = new QColorFrame(colour, panel);
    swatch->setObjectName(objectName);
    row->addWidget(swatch);
    layout->addLayout(row);
    return swatch;
}

QCheckBox *checkBox(QBoxLayout *layout, QWidget *panel, const QString &text, bool checked, const QString &objectName)
{
    auto *box = new QCheckBox(text, panel);
    box->setObjectName(objectName);
    // The state is set before the caller gets the box and can connect it, so a box that starts
    // checked does not call its slot.
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
}

} // namespace

SceneFittingPlaneGUI::SceneFittingPlaneGUI(qel::scene::fittingtools::SceneFittingPlane *plane)
    : QWidget(nullptr), mp_Plane(plane)
{
    // Every panel gets a dock of its own; the title is shared with the line panel.
    QDockWidget *dock = createPanelDock(tr("FittingPlane"), Qt::LeftDockWidgetArea);
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);

    // Controls are set from the plane before they are connected: building changes nothing.
    QColorFrame *planeSwatch = colourRow(layout, this, tr("Plane color:"), plane->getPlaneColor(),
                                         QStringLiteral("planeColor"));
    // The panel is given as the context object, so the connection ends with the panel and the
    // captured pointer is not used after that.
    connect(planeSwatch, &QColorFrame::colorSelected, this, [this](const QColor &c, void *) { planeColorChanged(c); });
    QColorFrame *areaSwatch = colourRow(layout, this, tr("Area color:"), plane->getAreaColor(),
                                        QStringLiteral("areaColor"));
    connect(areaSwatch, &QColorFrame::colorSelected, this, [this](const QColor &c, void *) { areaColorChanged(c); });

    QCheckBox *showPlaneBox = checkBox(layout, this, tr("Show plane"), plane->isPlaneVisible(), QStringLiteral("showPlane"));
    connect(showPlaneBox, &QCheckBox::stateChanged, this, &SceneFittingPlaneGUI::showPlane);
    QCheckBox *showAreaBox = checkBox(layout, this, tr("Show area"), plane->isAreaVisible(), QStringLiteral("showArea"));
    connect(showAreaBox, &QCheckBox::stateChanged, this, &SceneFittingPlaneGUI::showArea);
    QCheckBox *invertedBox = checkBox(layout, this, tr("Inverted"), plane->isInverted(), QStringLiteral("inverted"));
    connect(invertedBox, &QCheckBox::stateChanged, this, &SceneFittingPlaneGUI::setInverted);

    auto *left = new QRadioButton(tr("Left aligned"), this);
    left->setObjectName(QStringLiteral("leftAligned"));
    auto *right = new QRadioButton(tr("Right aligned"), this);
    right->setObjectName(QStringLiteral("rightAligned"));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    // The ids carry the meaning: alignChanged takes 2 as right aligned and any other id as left.
    // Changing them here means changing that test too.
    group->addButton(left, 1);
    group->addButton(right, 2);
    (plane->isRightAligned() ? right : left)->setChecked(true);
    layout->addWidget(left);
    layout->addWidget(right);
    // idClicked reports clicks only, so checking a button from code, as done above for the start
    // state, would not reach the plane even if it were connected earlier.
    connect(group, &QButtonGroup::idClicked, this, &SceneFittingPlaneGUI::alignChanged);
    layout->addStretch();
    // This makes the dock the panel's parent; until here the panel has none, as it was constructed
    // with a null parent.
    dock->setWidget(this);
}

// Nothing has to be unregistered here, unlike in the line panel: the only links are Qt
// connections, which end with the objects they join.
SceneFittingPlaneGUI::~SceneFittingPlaneGUI() = default;

void SceneFittingPlaneGUI::planeColorChanged(const QColor &color)
{
    if (color.isValid())
        mp_Plane->setPlaneColor(color);
}

void SceneFittingPlaneGUI::areaColorChanged(const QColor &color)
{
    if (color.isValid())
        mp_Plane->setAreaColor(color);
}

void SceneFittingPlaneGUI::showPlane(int state)
{
    // Only Qt::Checked counts as on, so a partially checked state would hide the plane. The two
    // slots below follow the same rule.
    mp_Plane->setPlaneVisible(state == Qt::Checked);
}

void SceneFittingPlaneGUI::showArea(int state)
{
    mp_Plane->setAreaVisible(state == Qt::Checked);
}

void SceneFittingPlaneGUI::setInverted(int state)
{
    mp_Plane->setInverted(state == Qt::Checked);
}

void SceneFittingPlaneGUI::alignChanged(int id)
{
    mp_Plane->setRightAligned(id == 2);
}

} // namespace fittingtools
} // namespace gui
} // namespace qel
