// The plane and line panels: every control reaches its setter, equal values signal
// nothing, each panel has a dock of its own, and the length label follows the measuring
// factor and the unit.

#include "tests/ostrel/SceneTestSupport.h"

#include "fennick/gui/SceneFittingLineGUI.h"
#include "fennick/gui/SceneFittingPlaneGUI.h"
#include "fennick/scene/SceneFittingLine.h"
#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

using qel::gui::fittingtools::SceneFittingLineGUI;
using qel::gui::fittingtools::SceneFittingPlaneGUI;
using qel::scene::fittingtools::PointQueue;
using qel::scene::fittingtools::SceneFittingLine;
using qel::scene::fittingtools::SceneFittingPlane;
using qel::scene::fittingtools::TriangleQueue;
using scenetest::Handle;

namespace {

// The null reference and the empty queue are enough here: these tests touch only flags, alignment,
// colours and docks, never the fitted geometry.
Handle newPlane()
{
    const double n[3] = {0, 0, 1}, b[3] = {0, 0, 0};
    const TriangleQueue none;
    return Handle(new SceneFittingPlane(nullptr, n, b, &none, QStringLiteral("SceneFittingPlane")));
}

// findChild searches the panel's descendants by type and object name, so the names passed in must
// match those the panel gives its controls. A miss ends the run through qFatal; QVERIFY could not
// be used, since it returns without a value. Callers may therefore use the result unchecked.
template <class T>
T *child(QWidget *panel, const char *name)
{
    T *found = panel->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

} // namespace

// Each panel sits in a dock that is its Qt parent, so deleting parentWidget() removes both. The
// tests do this while the element's handle is still in scope, so the panel goes before the element
// it shows.
class TestFittingPanels : public QObject
{
    Q_OBJECT

private slots:
    void planeControlsReachTheSetters();
    void planePanelShowsThePlane();
    void eachPanelHasItsOwnDock();
    void lineWidthControls();
    void lengthFollowsMeasuringAndUnit();
};

void TestFittingPanels::planeControlsReachTheSetters()
{
    Handle plane = newPlane();
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    qel::util::VyrPointer<scenetest::CountingObserver> observer(new scenetest::CountingObserver());
    p->attachObserver(observer.get());
    auto *panel = new SceneFittingPlaneGUI(p);
    QVERIFY(observer->received.empty()); // building the panel changes nothing
    // click() goes through the button's signals as a user's click does. The flag starts on, so the
    // first click turns it off; the area flag checked next must not follow it.
    child<QCheckBox>(panel, "showPlane")->click();
    QVERIFY(!p->isPlaneVisible());
    QVERIFY(p->isAreaVisible());
    child<QCheckBox>(panel, "showArea")->click();
    QVERIFY(!p->isAreaVisible());
    child<QCheckBox>(panel, "inverted")->click();
    QVERIFY(p->isInverted());
    child<QRadioButton>(panel, "rightAligned")->click();
    QVERIFY(p->isRightAligned());
    // One signal for each of the four clicks, although clicking one button of an exclusive radio
    // pair changes the state of both.
    QCOMPARE(int(observer->received.size()), 4);
    // The checked button again sets the same value: no change is signalled.
    child<QRadioButton>(panel, "rightAligned")->click();
    QCOMPARE(int(observer->received.size()), 4);
    // An invalid colour is what QColorDialog returns on cancel. It must not count as a change:
    // only the area colour below raises the count, from 4 to 5.
    panel->planeColorChanged(QColor());
    panel->areaColorChanged(QColor(1, 2, 3));
    QCOMPARE(p->getAreaColor(), QColor(1, 2, 3));
    QCOMPARE(int(observer->received.size()), 5);
    // A partially checked state switches the flag off.
    panel->showPlane(Qt::PartiallyChecked);
    QVERIFY(!p->isPlaneVisible());
    p->detachObserver(observer.get());
    delete panel->parentWidget();
}

void TestFittingPanels::planePanelShowsThePlane()
{
    Handle plane = newPlane();
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    // Two values are moved off their defaults before the panel exists, so the checks see what the
    // constructor read from the plane. "showPlane" stays at its default for contrast.
    p->setRightAligned(true);
    p->setAreaVisible(false);
    auto *panel = new SceneFittingPlaneGUI(p);
    QVERIFY(child<QRadioButton>(panel, "rightAligned")->isChecked());
    QVERIFY(!child<QRadioButton>(panel, "leftAligned")->isChecked());
    QVERIFY(!child<QCheckBox>(panel, "showArea")->isChecked());
    QVERIFY(child<QCheckBox>(panel, "showPlane")->isChecked());
    delete panel->parentWidget();
}

void TestFittingPanels::eachPanelHasItsOwnDock()
{
    Handle plane = newPlane();
    const PointQueue points{qel::scene::Point3d(0, 0, 0), qel::scene::Point3d(1, 0, 0)};
    Handle line(new SceneFittingLine(nullptr, &points, 1.0, QStringLiteral("left")));
    auto *planePanel = new SceneFittingPlaneGUI(static_cast<SceneFittingPlane *>(plane.get()));
    auto *linePanel = new SceneFittingLineGUI(static_cast<SceneFittingLine *>(line.get()));
    auto *planeDock = qobject_cast<QDockWidget *>(planePanel->parentWidget());
    auto *lineDock = qobject_cast<QDockWidget *>(linePanel->parentWidget());
    // The pointers are compared because the titles cannot tell the docks apart: both read
    // "FittingPlane".
    QVERIFY(planeDock && lineDock && planeDock != lineDock);
    QCOMPARE(planeDock->windowTitle(), QStringLiteral("FittingPlane"));
    QCOMPARE(lineDock->windowTitle(), QStringLiteral("FittingPlane"));
    QCOMPARE(planeDock->widget(), static_cast<QWidget *>(planePanel));
    // Takes the line's panel with it while the line itself stays alive. A handler still registered
    // for that panel would run on a deleted object when the event below is fired.
    delete lineDock;
    // The plane's panel lives on; the line's handlers went with its panel.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED, nullptr, nullptr);
    delete planeDock;
}

void TestFittingPanels::lineWidthControls()
{
    const PointQueue points;
    Handle line(new SceneFittingLine(nullptr, &points, 1.0, QStringLiteral("left")));
    auto *l = static_cast<SceneFittingLine *>(line.get());
    // A fraction on purpose: the integer controls show 2, and the width must still be 2.5
    // afterwards. A panel that wrote its own start value back would turn it into 2.
    l->setLineWidth(2.5);
    auto *panel = new SceneFittingLineGUI(l);
    QSlider *slider = child<QSlider>(panel, "widthSlider");
    QSpinBox *spin = child<QSpinBox>(panel, "widthSpin");
    QCOMPARE(slider->value(), 2);
    QCOMPARE(spin->value(), 2);
    QCOMPARE(l->getLineWidth(), 2.5); // building changes nothing
    // Each control drives the other as well as the line. Qt's setValue signals only a real change,
    // which ends the mutual update.
    slider->setValue(7);
    QCOMPARE(spin->value(), 7);
    QCOMPARE(l->getLineWidth(), 7.0);
    spin->setValue(3);
    QCOMPARE(slider->value(), 3);
    QCOMPARE(l->getLineWidth(), 3.0);
    // An invalid colour leaves the line's default orange in place.
    panel->lineColorChanged(QColor());
    QCOMPARE(l->getLineColor(), QColor(255, 153, 0));
    delete panel->parentWidget();
}

void TestFittingPanels::lengthFollowsMeasuringAndUnit()
{
    const PointQueue points;
    Handle line(new SceneFittingLine(nullptr, &points, 10.0, QStringLiteral("left")));
    auto *panel = new SceneFittingLineGUI(static_cast<SceneFittingLine *>(line.get()));
    QLabel *length = child<QLabel>(panel, "length");
    // The label shows length times measuring factor, 10 x 2 = 20, and follows the new factor
    // without a call to updateLength.
    qel::scene::GlobalScene::get()->setMeasuring(2.0);
    QCOMPARE(length->text(), QStringLiteral("Length: 20 mm"));
    // (The unit itself follows the settings file on "SETTINGS_CHANGED"; set here directly.)
    qel::util::MeasureSystem::getInstance()->setMetric(false);
    panel->updateLength(nullptr);
    QCOMPARE(length->text(), QStringLiteral("Length: %1 inch").arg(20.0 / 25.4, 0, 'g', 6));
    // Unit and factor belong to shared instances, so both are put back. The unit goes first,
    // because setMeasuring refreshes the label, which then reads 10 x 1 in millimetres.
    qel::util::MeasureSystem::getInstance()->setMetric(true);
    qel::scene::GlobalScene::get()->setMeasuring(1.0);
    QCOMPARE(length->text(), QStringLiteral("Length: 10 mm"));
    delete panel->parentWidget();
}

QTEST_MAIN(TestFittingPanels)
#include "tst_fittingpanels.moc"
