// The property panels of clipping planes and light sources.

#include "tests/ostrel/SceneTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/gui/panels/ClippingPlaneGUI.h"
#include "ostrel/gui/panels/LightSourceGUI.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QIntValidator>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

using namespace scenetest;
using namespace paneltest;
using qel::gui::ClippingPlaneGUI;
using qel::gui::LightSourceGUI;
using qel::gui::QColorFrame;
using qel::scene::ClippingPlane;
using qel::scene::LightSource;
using qel::scene::SceneVCGModel;

namespace {

// Rows a panel gives up through deleteLater stay children of the dock until their deletion is
// delivered, so findChildren would still count them. Only DeferredDelete events are sent here:
// other posted work, such as a row change handed over by a command thread, stays pending, and
// tests can look at the dock before and after flushPosted.
QList<QColorFrame *> swatches(QWidget *dock)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dock->findChildren<QColorFrame *>();
}

SceneVCGModel *mesh(const QString &name)
{
    return meshElement(meshtest::quad(), name);
}

// Holds a light through its handle and reaches the panel through the light, so a test changes
// values on one side and reads them on the other.
struct Light
{
    Handle handle{new LightSource};
    LightSource *light() const { return static_cast<LightSource *>(handle.get()); }
    QWidget *dock() const { return light()->getCustomGUI(); }
    template <class T>
    T *control(const QString &name) const
    {
        // Gives null unless a child has both this type and this object name. Callers use the
        // result unchecked, so the names in the tests must match those the panel sets.
        return dock()->findChild<T *>(name);
    }
};

} // namespace

class TestElementPanels : public QObject
{
    Q_OBJECT
private slots:
    // ---- clipping planes --------------------------------------------------------------

    void planePanelListsTheMeshesBelowThePlane()
    {
        Handle plane(new ClippingPlane);
        Handle upper(mesh(QStringLiteral("Upper")));
        Handle other(new TestElement(QStringLiteral("Other")));
        Handle lower(mesh(QStringLiteral("Lower")));
        plane->addChild(upper);
        plane->addChild(other);
        // The lower mesh hangs two levels below the plane, under an element that is not a mesh.
        // The panel therefore has to search the whole subtree and skip "Other" itself: three
        // elements below the plane, two rows.
        other->addChild(lower);

        QWidget *dock = plane->getCustomGUI();
        QVERIFY(qobject_cast<QDockWidget *>(dock));
        QCOMPARE(dock->windowTitle(), QStringLiteral("ClippingPlane [Element setup]"));
        const QList<QColorFrame *> rows = swatches(dock);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->getData(), static_cast<void *>(upper.get()));
        QCOMPARE(rows[1]->getData(), static_cast<void *>(lower.get()));
        // The colour a mesh has before any pick; the upper mesh must still have it after the lower
        // one is changed.
        QCOMPARE(rows[0]->getColor(), QColor(0, 204, 0));

        // A pick changes that mesh's clipping colour and nothing else.
        rows[1]->selectColor(QColor(1, 2, 3));
        QCOMPARE(static_cast<SceneVCGModel *>(lower.get())->getClippingColor(), QColor(1, 2, 3));
        QCOMPARE(static_cast<SceneVCGModel *>(upper.get())->getClippingColor(), QColor(0, 204, 0));

        // Meshes moved into and out of the subtree follow.
        Handle late(mesh(QStringLiteral("Late")));
        other->addChild(late);
        QCOMPARE(swatches(dock).size(), 3);
        Handle outside(new TestElement(QStringLiteral("Outside")));
        // There is no explicit removal from the plane: adding the mesh to another parent has to
        // take it out of the old subtree. The rows go from three to two, and the lower mesh moves
        // up to index 0.
        outside->addChild(upper);
        QCOMPARE(swatches(dock).size(), 2);
        QCOMPARE(swatches(dock)[0]->getData(), static_cast<void *>(lower.get()));
        plane->clearChilds();
    }

    void planePanelSwitchesColoring()
    {
        Handle handle(new ClippingPlane);
        auto *plane = static_cast<ClippingPlane *>(handle.get());
        QWidget *dock = plane->getCustomGUI();
        // Without meshes there are no rows, but the check box must still be there.
        QCOMPARE(swatches(dock).size(), 0);
        auto *box = dock->findChild<QCheckBox *>();
        QCOMPARE(box->text(), QStringLiteral("Enable coloring"));
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        QVERIFY(plane->isColoringEnabled());
        box->setChecked(false);
        QVERIFY(!plane->isColoringEnabled());
    }

    void planeRowsAreUniquePerMesh()
    {
        Handle handle(new ClippingPlane);
        Handle model(mesh(QStringLiteral("M")));
        auto *m = static_cast<SceneVCGModel *>(model.get());
        // The panel is built directly instead of through getCustomGUI, so addModel and removeModel
        // can be called by hand on a mesh that is not below the plane.
        ClippingPlaneGUI panel(static_cast<ClippingPlane *>(handle.get()));
        panel.addModel(m);
        // The second add of the same mesh must not make a second row, and below, the second remove
        // must find nothing to do. Both the panel's own count and the widgets in the dock are
        // checked, since the two could drift apart.
        panel.addModel(m);
        QCOMPARE(panel.rowCount(), 1);
        QCOMPARE(swatches(panel.getWidget()).size(), 1);
        panel.removeModel(m);
        panel.removeModel(m);
        QCOMPARE(panel.rowCount(), 0);
        QCOMPARE(swatches(panel.getWidget()).size(), 0);
    }

    void planeRowsFromACommandThreadAreMadeOnTheApplicationThread()
    {
        Handle plane(new ClippingPlane);
        // Asked for before the thread starts, so the panel itself is made on the application
        // thread and only the row change comes from outside.
        QWidget *dock = plane->getCustomGUI();
        Handle model(mesh(QStringLiteral("M")));
        runInPlainThread([&plane, &model] { plane->addChild(model); });
        QCOMPARE(swatches(dock).size(), 0);
        flushPosted();
        const QList<QColorFrame *> rows = swatches(dock);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->thread(), QCoreApplication::instance()->thread());
        runInPlainThread([&plane, &model] { plane->removeChild(model); });
        // The mesh has already left the plane, but its row stays until the posted work runs.
        QCOMPARE(swatches(dock).size(), 1);
        flushPosted();
        QCOMPARE(swatches(dock).size(), 0);
    }

    // ---- light sources ------------------------------------------------------------------

    void lightPanelShowsAndWritesTheColour()
    {
        Light l;
        // Set before the panel is asked for, so the controls must pick the value up from the
        // light: 0.5 * 255 is 127.5, shown as 127, cut and not rounded.
        l.light()->getDiffuseColor()[0] = 0.5f;
        QWidget *dock = l.dock();
        QVERIFY(qobject_cast<QDockWidget *>(dock));
        QCOMPARE(dock->windowTitle(), QStringLiteral("Lightsource [Element setup]"));
        QCOMPARE(l.control<QSlider>("red")->value(), 127);
        QCOMPARE(l.control<QLineEdit>("redField")->text(), QStringLiteral("127"));
        QCOMPARE(l.control<QSlider>("spread")->value(), 90);

        CountingObserver observer;
        l.light()->attachObserver(&observer);
        l.control<QSlider>("red")->setValue(128);
        QCOMPARE(l.light()->getDiffuseColor()[0], float(128.0 / 255.0));
        QCOMPARE(l.control<QLineEdit>("redField")->text(), QStringLiteral("128"));
        QCOMPARE(dock->findChild<QColorFrame *>()->getColor().red(), 128);
        // One slider move also changes the text field and the swatch. These follow-up changes must
        // not write to the light again, or the observer would be told more than once.
        QCOMPARE(observer.received.size(), size_t(1));

        // A typed value moves the slider when editing ends.
        auto *green = l.control<QLineEdit>("greenField");
        // validate takes both arguments by non-const reference, so they need variables.
        int position = 0;
        QString text = QStringLiteral("300");
        // QIntValidator answers Intermediate, not Invalid, for a number above its top that has no
        // more digits than the top. So 300 can be typed but does not count as a finished entry.
        QCOMPARE(green->validator()->validate(text, position), QValidator::Intermediate);
        green->setText(QStringLiteral("200"));
        // setText does not emit editingFinished, so the end of editing is signalled by hand.
        emit green->editingFinished();
        QCOMPARE(l.control<QSlider>("green")->value(), 200);
        QCOMPARE(l.light()->getDiffuseColor()[1], float(200.0 / 255.0));
        // The observer is declared after the light and so is destroyed first; it has to be
        // detached while both still exist.
        l.light()->detachObserver(&observer);
    }

    void lightPanelTakesAPickedColourOnce()
    {
        Light l;
        // The picked colour below is opaque, so an alpha copied from it would turn 0.25 into 1.
        l.light()->getDiffuseColor()[3] = 0.25f;
        auto *swatch = l.dock()->findChild<QColorFrame *>();
        QSignalSpy picks(swatch, &QColorFrame::colorSelected);
        swatch->selectColor(QColor(10, 20, 30));
        // The pick moves three sliders, and these update the swatch in turn; that must not count
        // as another pick.
        QCOMPARE(picks.count(), 1);
        QCOMPARE(l.control<QSlider>("red")->value(), 10);
        QCOMPARE(l.control<QSlider>("green")->value(), 20);
        QCOMPARE(l.control<QSlider>("blue")->value(), 30);
        QCOMPARE(l.light()->getDiffuseColor()[2], float(30.0 / 255.0));
        QCOMPARE(l.light()->getDiffuseColor()[3], 0.25f);
    }

    void lightSpreadLeavesTheColour()
    {
        Light l;
        auto *swatch = l.dock()->findChild<QColorFrame *>();
        l.control<QSlider>("spread")->setValue(45);
        QCOMPARE(*l.light()->getSpreadAngle(), 45.0f);
        QCOMPARE(l.control<QLineEdit>("spreadField")->text(), QStringLiteral("45"));
        // The light starts white, so a spread value written to a colour component by mistake would
        // show here and in the component check below.
        QCOMPARE(swatch->getColor(), QColor(255, 255, 255));
        QCOMPARE(l.light()->getDiffuseColor()[0], 1.0f);
    }
};

QTEST_MAIN(TestElementPanels)
#include "tst_elementpanels.moc"
