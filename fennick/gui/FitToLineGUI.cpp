/*
 * Turns a preview plane by an angle the user picks and passes the result on as a script command.
 * Angle changes from either control end in degreeChanged(double): the slider only sets the spin
 * box, whose signal then realigns the slider and updates the plane. OK reads the points and the
 * current normal back out of the plane, runs them as one line of text, and closes the window just
 * as Abort does. The constructor's structure lock is paired with the unlock in the destructor, so
 * it lasts as long as the widget does.
 */
#include "fennick/gui/FitToLineGUI.h"

#include "fennick/commands/FitToLine.h"
#include "fennick/scene/SceneFitToLinePlane.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

namespace qel {
namespace gui {
namespace fittingtools {

using qel::scene::fittingtools::SceneFitToLinePlane;

// The handle must hold a SceneFitToLinePlane: the slots cast it unchecked and dereference it, and
// only the destructor allows for an empty one.
FitToLineGUI::FitToLineGUI(const qel::scene::SceneElement::Handle &plane)
    : QWidget(nullptr), mp_Plane(plane), mp_Scene(qel::scene::GlobalScene::get())
{
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->addWidget(new QLabel(tr("Degree (0-180)"), this));
    auto *row = new QHBoxLayout;
    mp_Slider = new QSlider(Qt::Horizontal, this);
    mp_Slider->setObjectName(QStringLiteral("degreeSlider"));
    mp_Slider->setRange(0, 18000);
    mp_Slider->setPageStep(1000);
    mp_Spin = new QDoubleSpinBox(this);
    mp_Spin->setObjectName(QStringLiteral("degreeSpin"));
    mp_Spin->setRange(0.0, 180.0);
    mp_Spin->setDecimals(2);
    mp_Spin->setSingleStep(1.0);
    row->addWidget(mp_Slider);
    row->addWidget(mp_Spin);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Abort, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    layout->addWidget(buttons);

    connect(mp_Slider, &QSlider::valueChanged, this, QOverload<int>::of(&FitToLineGUI::degreeChanged));
    connect(mp_Spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            QOverload<double>::of(&FitToLineGUI::degreeChanged));
    connect(buttons, &QDialogButtonBox::accepted, this, &FitToLineGUI::startFitToLine);
    connect(buttons, &QDialogButtonBox::rejected, this, &FitToLineGUI::abortFitToLine);
    mp_Scene->structureLock();
}

FitToLineGUI::~FitToLineGUI()
{
    mp_Scene->structureUnlock();
    // The window goes at once; its preview goes with it, or, while a computation or a
    // report holds the scene, once they have ended.
    if (mp_Plane) {
        // The handles are captured by value because the removal may run after this widget and its
        // members are gone.
        auto remove = [scene = mp_Scene, plane = mp_Plane] { scene->removeElement(plane); };
        qel::scene::structureholders::changeWhenFree(mp_Scene, remove);
    }
    mp_Plane.release();
    mp_Scene.release();
}

void FitToLineGUI::degreeChanged(int value)
{
    // The spin box rounds to two decimals, which clears the float noise: 29 / 100.0f becomes 0.29.
    // The plane is reached only through the box's valueChanged, so nothing happens if the rounded
    // value is already shown.
    mp_Spin->setValue(double(float(value) / 100.0f));
}

void FitToLineGUI::degreeChanged(double value)
{
    {
        // Without the block the slider would send its truncated integer back through the int
        // overload and set the spin box while that box is still reporting its own change.
        const QSignalBlocker blocker(mp_Slider);
        mp_Slider->setValue(int(value * 100.0));
    }
    static_cast<SceneFitToLinePlane *>(mp_Plane.get())->setDegree(value);
}

QString FitToLineGUI::scriptLine() const
{
    const auto *plane = static_cast<const SceneFitToLinePlane *>(mp_Plane.get());
    const qel::scene::SceneElement::Vector4 &a = plane->getFirstPoint();
    const qel::scene::SceneElement::Vector4 &b = plane->getSecondPoint();
    const qel::scene::SceneElement::Vector4 n = plane->getNormal();
    QStringList numbers;
    // The order is fixed: x, y, z of the first point, of the second point, then of the normal. The
    // fourth components are left out.
    for (double value : {a[0], a[1], a[2], b[0], b[1], b[2], n[0], n[1], n[2]})
        numbers << QString::number(value, 'g', 16);
    const QString name = plane->getReference() ? plane->getReference()->getName() : QString();
    return qel::main::ScriptLine::join(qel::commands::fittingtools::FitToLine::CommandName,
                                       {qel::main::ScriptLine::quote(name),
                                        QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']')});
}

void FitToLineGUI::startFitToLine()
{
    qel::main::Overseer::getInstance()->executeNativeCommand(scriptLine());
    closeWindow();
}

void FitToLineGUI::abortFitToLine()
{
    closeWindow();
}

// Deletion is deferred because this runs inside a button's signal, whose sender is a child of this
// widget. Deleting the parent window takes this widget with it.
void FitToLineGUI::closeWindow()
{
    if (QWidget *window = parentWidget())
        window->deleteLater();
    else
        deleteLater();
}

} // namespace fittingtools
} // namespace gui
} // namespace qel
