/*
 * Tests the setup panel of a mesh element in both directions: values of the element appear in the
 * controls when the panel is built, and edits in the controls reach the element's setters. Fixture
 * pairs one element with one panel and finds controls by object name. Changes made to the element
 * in another thread are posted, so a test has to call flushPosted() before it reads the controls.
 * The measuring factor and the unit are global state, which init() resets before each test.
 */
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/gui/panels/VCGModelGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace paneltest;
using qel::gui::QColorFrame;
using qel::gui::VCGModelGUI;
using qel::scene::GlobalScene;
using qel::scene::SceneVCGModel;

namespace {

/// Two triangles: (0,0,0) (1,0,0) (0,1,0) and twice its size; mean edge lengths
/// (2 + sqrt 2) / 3 over the first and (6 + 3 sqrt 2) / 6 over both.
qel::scene::CMeshO twoSizes()
{
    return meshtest::build({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2, 0, 3, 4});
}

/// A mesh element with its panel; the panel goes first, as when Qt deletes it later.
struct Fixture
{
    std::unique_ptr<SceneVCGModel> element;
    std::unique_ptr<VCGModelGUI> panel;

    explicit Fixture(qel::scene::CMeshO mesh = twoSizes(), const std::function<void(SceneVCGModel &)> &prepare = {})
        : element(meshElement(std::move(mesh), QStringLiteral("Jaw")))
    {
        // Runs before the panel exists, so the panel has to read these values while it is built
        // and cannot have received them as later changes.
        if (prepare)
            prepare(*element);
        panel = std::make_unique<VCGModelGUI>(element.get());
    }
    // Members would be destroyed in reverse order of declaration anyway; the explicit reset keeps
    // the panel first even if the members are reordered.
    ~Fixture() { panel.reset(); }

    // Finds a control by its object name and type. A wrong name or type stops the whole program
    // through qFatal, so callers can use the pointer unchecked.
    template <class T>
    T *control(const char *name) const
    {
        T *found = panel->getWidget()->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QColor swatch(const char *name) const { return control<QColorFrame>(name)->getColor(); }
    QString label(const char *name) const { return control<QLabel>(name)->text(); }
};

} // namespace

class TestVCGModelGUI : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Drops the global scene so that a measuring factor set by one test, such as 25.4, does
        // not reach the next; the metric unit is restored because a test switches to inches.
        GlobalScene::release();
        qel::util::MeasureSystem::getInstance()->setMetric(true);
    }

    void showsTheElementsValues()
    {
        Fixture f(twoSizes(), [](SceneVCGModel &e) {
            e.setWireframeEnabled(true);
            e.setModelColor(QColor(10, 20, 30));
            e.setOpacity(0.25);
            e.enableAdvancedColoring(true);
            e.setAmbientColor(QColor(1, 2, 3));
            e.setShininess(12.9);
        });
        QDockWidget *dock = qobject_cast<QDockWidget *>(f.panel->getWidget());
        QVERIFY(dock);
        QVERIFY(dock->isHidden());
        QVERIFY(f.control<QCheckBox>("wireframe")->isChecked());
        QCOMPARE(f.swatch("modelColor"), QColor(10, 20, 30));
        // The slider shows transparency in percent: opacity 0.25 gives (1 - 0.25) * 100 = 75.
        QCOMPARE(f.control<QSlider>("alpha")->value(), 75);
        QVERIFY(f.control<QGroupBox>("advancedColoring")->isChecked());
        QCOMPARE(f.swatch("ambientColor"), QColor(1, 2, 3));
        QCOMPARE(f.swatch("diffuseColor"), f.element->getDiffuseColor());
        QCOMPARE(f.swatch("specularColor"), f.element->getSpecularColor());
        // The fraction is cut off, not rounded: 12.9 becomes 12.
        QCOMPARE(f.control<QSlider>("shininess")->value(), 12);
        QCOMPARE(f.label("vertexCount"), QStringLiteral("5"));
        QCOMPARE(f.label("faceCount"), QStringLiteral("2"));
        QVERIFY(f.control<QColorFrame>("modelColor")->isEnabled());
        QVERIFY(f.control<QSlider>("alpha")->isEnabled());
    }

    void editsCallTheSetters()
    {
        Fixture f;
        f.control<QSlider>("alpha")->setValue(30);
        // QCOMPARE allows doubles a relative difference of about 1e-12, so a plain 0.7 would not
        // match here. The stored value lies slightly above 0.7, which leaves (1 - opacity) * 100
        // just under 30 and explains the 29 shown by the later panel.
        QCOMPARE(f.element->getOpacity(), 0.7000000178813934);
        f.control<QCheckBox>("wireframe")->setChecked(true);
        QVERIFY(f.element->isWireframeEnabled());
        f.control<QColorFrame>("modelColor")->selectColor(QColor(200, 100, 50));
        QCOMPARE(f.element->getModelColor(), QColor(200, 100, 50));
        f.control<QGroupBox>("advancedColoring")->setChecked(true);
        QVERIFY(f.element->isAdvancedColoringEnabled());
        f.control<QColorFrame>("diffuseColor")->selectColor(QColor(7, 8, 9));
        QCOMPARE(f.element->getDiffuseColor(), QColor(7, 8, 9));
        f.control<QColorFrame>("specularColor")->selectColor(QColor(9, 8, 7));
        QCOMPARE(f.element->getSpecularColor(), QColor(9, 8, 7));
        f.control<QSlider>("shininess")->setValue(64);
        QCOMPARE(f.element->getShininess(), 64.0);

        // A panel built later for that opacity shows 29 (truncation).
        VCGModelGUI later(f.element.get());
        QCOMPARE(later.getWidget()->findChild<QSlider *>(QStringLiteral("alpha"))->value(), 29);
    }

    void perFaceColoursDisableModelColourAndAlpha()
    {
        qel::scene::CMeshO mesh = meshtest::quad();
        mesh.enableFaceColor();
        Fixture f(std::move(mesh));
        QVERIFY(!f.control<QColorFrame>("modelColor")->isEnabled());
        QVERIFY(!f.control<QSlider>("alpha")->isEnabled());
        QVERIFY(f.control<QGroupBox>("advancedColoring")->isEnabled());
    }

    void averageEdgeLengthFollowsFacesAndMeasuring()
    {
        // Fewer than 100 faces: all of them.
        Fixture f;
        auto *faces = f.control<QSpinBox>("facesToTest");
        // The mesh has two faces, so the spin box can go no higher; 10.24264 summed over their six
        // edges gives the mean 1.70711.
        QCOMPARE(faces->maximum(), 2);
        QCOMPARE(faces->value(), 2);
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("1.70711 mm"));
        faces->setValue(1);
        // The first triangle alone: 3.41421 / 3 = 1.13807.
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("1.13807 mm"));

        GlobalScene::get()->setMeasuring(2.0);
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("2.27614 mm"));
        // A new unit alone changes nothing until the next measuring change.
        qel::util::MeasureSystem::getInstance()->setMetric(false);
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("2.27614 mm"));
        // Inches divide by 25.4, so this factor cancels out and the number of the one-face mean
        // returns.
        GlobalScene::get()->setMeasuring(25.4);
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("1.13807 inch"));
    }

    void changesFromACommandThreadReachTheControlsOnTheApplicationThread()
    {
        Fixture f;
        SceneVCGModel *element = f.element.get();
        runInPlainThread([element] {
            element->setModelColor(QColor(1, 2, 3));
            element->setSpecularColor(QColor(4, 5, 6));
            element->setShininess(100.0);
            element->setWireframeEnabled(true);
            element->setOpacity(0.5);
            GlobalScene::get()->setMeasuring(3.0);
        });
        // The thread has changed the element, but the controls still show the old state until the
        // posted updates are delivered.
        QCOMPARE(f.swatch("modelColor"), QColor(255, 255, 255));
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("1.70711 mm"));
        flushPosted();
        QCOMPARE(f.swatch("modelColor"), QColor(1, 2, 3));
        QCOMPARE(f.swatch("specularColor"), QColor(4, 5, 6));
        QCOMPARE(f.control<QSlider>("shininess")->value(), 100);
        QVERIFY(f.control<QCheckBox>("wireframe")->isChecked());
        QCOMPARE(f.label("averageEdgeLength"), QStringLiteral("5.12132 mm"));
        // The alpha slider does not follow opacity changes made elsewhere.
        QCOMPARE(f.control<QSlider>("alpha")->value(), 0);
    }

    void aDeletedElementIsNoLongerFollowed()
    {
        Fixture f;
        // Announces the deletion without carrying it out, so the element is still there to be
        // changed and the panel's silence can be checked.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_BEFORE_DELETED, nullptr,
                                                          f.element.get());
        f.element->setModelColor(QColor(1, 2, 3));
        flushPosted();
        QCOMPARE(f.swatch("modelColor"), QColor(255, 255, 255));
    }

    void theElementOwnsItsPanel()
    {
        auto *element = meshElement(meshtest::quad(), QStringLiteral("Jaw"));
        qel::scene::SceneElement::Handle handle(element);
        // QPointer turns null when the widget is destroyed, which lets the last check see the
        // deletion without touching freed memory.
        QPointer<QWidget> dock = element->getCustomGUI();
        QVERIFY(qobject_cast<QDockWidget *>(dock));
        QCOMPARE(element->getCustomGUI(), dock.data());
        QCOMPARE(dock->windowTitle(), QStringLiteral("Jaw [Element setup]"));
        handle.release();
        // Qt runs deferred deletions from the event loop; none is running here, so they are
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dock.isNull());
    }
};

QTEST_MAIN(TestVCGModelGUI)
#include "tst_vcgmodelgui.moc"
