// The property panels of a trajectory group (proper motion per member, propagation) and of
// a triangle path (joint limits, radius spheres), opened through the elements.
#include "tests/CapturedLog.h"
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/gui/QColorFrame.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/gui/ElementVariant.h"
#include "menrith/gui/SceneTrajectoryGroupGUI.h"
#include "menrith/gui/SceneTrianglePathGUI.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSlider>
#include <QtTest>

using namespace qel::scene::trajectory;
using qel::gui::trajectory::SceneTrajectoryGroupGUI;
using qel::gui::trajectory::SceneTrianglePathGUI;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

// Checks that edits in two property panels reach their scene elements and that changes to the
// elements reach the panels. GroupScene builds a scene with a group and two cube members and gets
// the panel through the group; titles and boxesOf then find the member boxes by their titles. The
// triangle path test builds its own scene and addresses boxes and sliders by index. Elements join
// the scene before their panel is requested.
struct GroupScene
{
    qel::util::VyrPointer<qel::scene::Scene> scene{new qel::scene::Scene()};
    SceneTrajectoryGroup *group = new SceneTrajectoryGroup();
    SceneVCGModel *a = rendertest::cube(QStringLiteral("a"), Qt::white);
    SceneVCGModel *b = rendertest::cube(QStringLiteral("b"), Qt::white);

    GroupScene()
    {
        scene->addElement(group);
        for (SceneVCGModel *m : {a, b})
            join(m);
    }
    // Puts the model into the scene first and under the group second. One test also calls this
    // from a plain thread.
    void join(SceneVCGModel *model)
    {
        scene->addElement(model);
        group->addChild(model, true);
    }
    // Gives null when the group has no dock or the dock holds another kind of widget, so callers
    // check the result before use.
    SceneTrajectoryGroupGUI *panel()
    {
        QWidget *dock = group->getCustomGUI();
        return dock ? dynamic_cast<SceneTrajectoryGroupGUI *>(static_cast<QDockWidget *>(dock)->widget()) : nullptr;
    }
};

QStringList titles(const SceneTrajectoryGroupGUI &panel)
{
    // The names keep the order in which findChildren returns the boxes, and the tests compare them
    // as ordered lists.
    QStringList names;
    for (QGroupBox *box : panel.getMemberPanel()->findChildren<QGroupBox *>())
        names << box->title();
    return names;
}

/// The radius (first) and stepping box of the member titled name.
QList<QDoubleSpinBox *> boxesOf(const SceneTrajectoryGroupGUI &panel, const QString &name)
{
    // Searches the current member panel on each call, so the result is right after a rebuild too;
    // do not keep the pointers across one. The first matching title wins, and an unknown name
    // gives an empty list that must not be indexed.
    for (QGroupBox *box : panel.getMemberPanel()->findChildren<QGroupBox *>())
        if (box->title() == name)
            return box->findChildren<QDoubleSpinBox *>();
    return {};
}

} // namespace

class TestTrajectoryPanels : public QObject
{
    Q_OBJECT

private slots:
    // Two members with the default values; a changed radius is that member's only, and the
    // group announces nothing.
    void theGroupPanelEditsEachMember()
    {
        GroupScene s;
        SceneTrajectoryGroupGUI *panel = s.panel();
        QVERIFY(panel);
        QVERIFY(panel->getDock()->isHidden());
        QCOMPARE(titles(*panel), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        for (const char *name : {"a", "b"}) {
            const QList<QDoubleSpinBox *> boxes = boxesOf(*panel, QString::fromLatin1(name));
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[0]->value(), 0.2);
            QCOMPARE(boxes[1]->value(), 0.05);
        }

        int announced = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::trajectory::PROPERMOTIONMAP_CHANGED, [&announced](qel::main::Event *) { ++announced; }, this);
        boxesOf(*panel, QStringLiteral("a"))[0]->setValue(1.5);
        // 0.125 needs three decimals; a box with two would round it and the comparison with the
        // map would fail.
        boxesOf(*panel, QStringLiteral("b"))[1]->setValue(0.125);
        // The callback refers to the local counter, so it has to go before the function returns. A
        // failing check returns early, so none may stand between the registration and this call.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        auto &map = s.group->getProperMotionMap();
        QCOMPARE(map.at(s.a).radius, 1.5);
        // The untouched default is the float 0.05 widened to double, about 0.0500000007. QCOMPARE
        // tolerates only about one part in 10^12 for doubles, so plain 0.05 would fail here, while
        // the box above shows 0.05 because it rounds to its decimals.
        QCOMPARE(map.at(s.a).stepping, double(0.05f));
        QCOMPARE(map.at(s.b).radius, double(0.2f));
        QCOMPARE(map.at(s.b).stepping, 0.125);
        QCOMPARE(announced, 0);

        panel->getPropagationBox()->setChecked(true);
        QVERIFY(s.group->isSettingsPropagationEnabled());
        panel->getPropagationBox()->setChecked(false);
        QVERIFY(!s.group->isSettingsPropagationEnabled());
    }

    // Members that join (from another thread) and renames rebuild the boxes on the
    // application thread.
    void theMemberBoxesFollowTheGroup()
    {
        GroupScene s;
        SceneTrajectoryGroupGUI *panel = s.panel();
        QVERIFY(panel);
        SceneVCGModel *c = rendertest::cube(QStringLiteral("c"), Qt::white);
        QWidget *before = panel->getMemberPanel();
        QThread *rebuiltOn = nullptr;
        paneltest::runInPlainThread([&s, c] { s.join(c); });
        QCOMPARE(panel->getMemberPanel(), before); // handed over, not waited for
        // QTRY_COMPARE processes events while it polls, which lets the work handed to the
        // application thread run.
        QTRY_COMPARE(titles(*panel), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // A QObject belongs to the thread that created it unless it is moved, so the new panel's
        // thread tells where the rebuild ran.
        rebuiltOn = panel->getMemberPanel()->thread();
        QCOMPARE(rebuiltOn, QCoreApplication::instance()->thread());

        s.b->setName(QStringLiteral("b renamed"));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_RENAMED, s.b, nullptr);
        // Compared without polling: the event is fired on the application thread, and the boxes
        // have to be rebuilt by the time fireEvent returns.
        QCOMPARE(titles(*panel), (QStringList{QStringLiteral("a"), QStringLiteral("b renamed"), QStringLiteral("c")}));
    }

    // A sender without the element, or with one the map no longer holds, writes nothing.
    void changesWithoutAMemberAreIgnored()
    {
        GroupScene s;
        SceneTrajectoryGroupGUI *panel = s.panel();
        QVERIFY(panel);
        const auto before = s.group->getProperMotionMap().at(s.a).radius;
        testsupport::CapturedLog log;
        QObject plain;
        // 9 differs from the default radius of 0.2, so a write that got through would show in the
        // last comparison.
        panel->changeValue(&plain, true, 9);
        QVERIFY(log.sink->contains(QStringLiteral("property is not valid! - ignore")));

        QObject stranger;
        SceneVCGModel *outsider = rendertest::cube(QStringLiteral("outsider"), Qt::white);
        // The outsider is in the scene but not in the group, so its property is valid and only the
        // lookup in the map can turn it away.
        s.scene->addElement(outsider);
        stranger.setProperty("sceneelement", qel::gui::trajectory::elementVariant(outsider));
        panel->changeValue(&stranger, true, 9);
        QVERIFY(log.sink->contains(QStringLiteral("in proper motion map!")));
        QCOMPARE(s.group->getProperMotionMap().at(s.a).radius, before);
    }

    // Boxes and sliders share their index: 0 is radius one, 1 is radius two, 2 is apex from and 3
    // is apex to.
    void theConstraintsPanelShowsTheElement()
    {
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        auto *path = new SceneTrianglePath(QStringLiteral("Triangles"));
        scene->addElement(path);
        // Set before the panel is requested, so the panel has to take the value from the element:
        // 30.5 in the box and 30.5 * 100 = 3050 on the slider.
        path->setApexTo(30.5);
        auto *dock = static_cast<QDockWidget *>(path->getCustomGUI());
        QVERIFY(dock);
        QVERIFY(dock->isHidden());
        QCOMPARE(dock->windowTitle(), QStringLiteral("Trajectory Constraints"));
        auto *panel = dynamic_cast<SceneTrianglePathGUI *>(dock->widget());
        QVERIFY(panel);
        QCOMPARE(panel->getBox(3)->value(), 30.5);
        QCOMPARE(panel->getSlider(3)->value(), 3050);
        // Sliders count hundredths, so these two maxima stand for 1000 and 180 in the boxes.
        QCOMPARE(panel->getSlider(0)->maximum(), 100000);
        QCOMPARE(panel->getSlider(2)->maximum(), 18000);

        // Both radii 0: nothing to show; a radius box of 0.01 enables it (slider 1).
        QVERIFY(!panel->getVisibleBox()->isEnabled());
        panel->getBox(1)->setValue(0.01);
        QCOMPARE(panel->getSlider(1)->value(), 1);
        QCOMPARE(path->getRadiusTwo(), 0.01);
        // Radius one is still 0 here, so a single radius above 0 is enough.
        QVERIFY(panel->getVisibleBox()->isEnabled());
        panel->getBox(1)->setValue(0);
        QVERIFY(!panel->getVisibleBox()->isEnabled());

        // Two decimals; the slider truncates the product toward zero.
        panel->getBox(0)->setValue(12.345);
        QCOMPARE(panel->getBox(0)->value(), 12.35);
        // The expected value repeats the multiplication and the cast, so both sides truncate
        // alike; here the result is 1235.
        QCOMPARE(panel->getSlider(0)->value(), int(12.35 * 100));
        QCOMPARE(path->getRadiusOne(), 12.35);

        // The slider's hundredths reach the box and the element; the slider stays put.
        panel->getSlider(2)->setValue(4550);
        QCOMPARE(panel->getBox(2)->value(), 45.5);
        QCOMPARE(path->getApexFrom(), 45.5);
        // A box edit moves its slider too, as seen above, so the way from 4550 to 45.5 and back
        // must lose nothing.
        QCOMPARE(panel->getSlider(2)->value(), 4550);

        // setChecked signals only when the state changes, so the new state is taken as the
        // opposite of the element's instead of a fixed value.
        panel->getVisibleBox()->setChecked(!path->isRadiusVisible());
        QCOMPARE(path->isRadiusVisible(), panel->getVisibleBox()->isChecked());
        panel->getColorFrame()->selectColor(QColor(200, 10, 10));
        QCOMPARE(path->getRadiusColor(), QColor(200, 10, 10));
        scene->removeElement(path);
    }
};

QTEST_MAIN(TestTrajectoryPanels)
#include "tst_trajectorypanels.moc"
