// "converge" on the global scene under the real default collision handler: a unit cube in a
// trajectory group stepped towards a slab in front of it; the Part's cases as one table
// (steps taken, time steps left, messages), the scene tree's form on the focused model,
// and that every way out gives the scene and the collision module back.

#include "dunmire/IndentationRunSupport.h"
#include "RunScriptLine.h"

#include "dunmire/commands/Converge.h"

#include "kernel/main/commands/CommandProcessor.h"

#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"

using namespace indentationrun;

namespace {

struct Setup
{
    ElementHandle cube;
    ElementHandle slab;
    qel::scene::trajectory::SceneTrajectoryGroup *group = nullptr;
};

/// The cube at the origin, the slab [0, 0.2] moved to x = slabX; the cube in a group of its
/// own (unless not grouped) with the proper motion radius and stepping.
Setup build(double slabX, double radius, double stepping, bool grouped)
{
    Setup s;
    s.cube = add(QStringLiteral("cube"), collisiontest::cube(4));
    s.slab = add(QStringLiteral("slab"), trajectoryrun::slab(0.0));
    s.slab->setTransformMatrix(translation(slabX, 0.0, 0.0));
    if (grouped) {
        s.group = new qel::scene::trajectory::SceneTrajectoryGroup();
        scene()->addElement(s.group);
        s.group->addChild(s.cube.get(), true);
        auto &motion = s.group->getProperMotionMap()[s.cube.get()];
        motion.radius = radius;
        motion.stepping = stepping;
    }
    return s;
}

} // namespace

class TestConverge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startRuns(); }
    void init() { resetRuns(); }
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    void cases_data()
    {
        QTest::addColumn<double>("slabX");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<double>("endX");
        QTest::addColumn<int>("timeSteps");
        // Steps of 0.1: the cube's face x = 1 reaches 1.3 freely, the fourth step cuts in.
        QTest::newRow("three free steps, the fourth collides") << 1.35 << 1.0 << true << "converge(cube)" << "" << 0.3 << 1;
        QTest::newRow("radius shorter than a step") << 1.35 << 0.05 << true << "converge(cube)" << "" << 0.0 << 0;
        QTest::newRow("the first step collides") << 1.05 << 1.0 << true << "converge(cube)" << "" << 0.0 << 0;
        QTest::newRow("radius reached") << 5.0 << 0.25 << true << "converge(cube)" << "" << 0.2 << 1;
        QTest::newRow("not in a group") << 1.35 << 1.0 << false << "converge(cube)"
                                        << "selected element is not part of a group" << 0.0 << 0;
        QTest::newRow("unknown name") << 1.35 << 1.0 << true << "converge(nothere)" << "No selected element" << 0.0 << 0;
        QTest::newRow("not a model") << 1.35 << 1.0 << true << "converge(TrajectoryGroup)"
                                     << "Element 'TrajectoryGroup' is not a scenevcgmodel" << 0.0 << 0;
    }
    void cases()
    {
        QFETCH(double, slabX);
        QFETCH(double, radius);
        QFETCH(bool, grouped);
        QFETCH(QString, line);
        QFETCH(QString, failure);
        QFETCH(double, endX);
        QFETCH(int, timeSteps);
        const Setup s = build(slabX, radius, 0.1, grouped);
        if (s.group)
            s.group->setName(QStringLiteral("TrajectoryGroup"));
        QCOMPARE(testsupport::runScriptLine(line), failure);
        QVERIFY(std::abs(s.cube->getTransformMatrix()->getColumn(3)[0] - endX) < 1e-9);
        const qel::collision::CollisionGroupsMap *groups = Handler::getInstance()->getCollisionGroups();
        const auto own = groups->find(s.cube.get());
        const int steps = own == groups->end() ? 0 : int(own->second->getCollisionTimes());
        QCOMPARE(steps, timeSteps);
        checkEverythingGivenBack();
    }

    void contactsAtTheFirstTimeStepGiveTheDirection()
    {
        // Contacts on the cube's +x and +y sides: the mean of their unit normals is
        // (0.5, 0.5, 0), so each step of 0.1 moves only 0.0707 (sideways, not towards the
        // slab), and a radius of 0.15 leaves room for two.
        const Setup s = build(5.0, 0.15, 0.1, true);
        CMeshO &mesh = meshOf(s.cube);
        qel::scene::mesh::updateFaceNormalsNormalized(mesh);
        qel::collision::CollisionGroups *groups = Handler::getInstance()->getCollisionGroups()->at(s.cube.get());
        groups->startNewCollisionForTimeT();
        for (const CFaceO &face : mesh.face) {
            const auto &n = face.cN();
            if ((n[0] > 0.99 || n[1] > 0.99))
                groups->addNewCollisonFace(&face);
        }
        groups->finishNewCollisionForTimeT();
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("converge(cube)")), QString());
        const Vector4 moved = s.cube->getTransformMatrix()->getColumn(3);
        QVERIFY(std::abs(moved[0] - 0.1) < 1e-9);
        QVERIFY(std::abs(moved[1] - 0.1) < 1e-9);
        QVERIFY(std::abs(moved[2]) < 1e-9);
        // The contacts given and the group's pass at the reached place.
        QCOMPARE(int(groups->getCollisionTimes()), 2);
        checkEverythingGivenBack();
    }

    void anAbortKeepsTheStepsMadeAndGivesEverythingBack()
    {
        const Setup s = build(1.35, 1.0, 0.1, true);
        auto *processor = qel::main::CommandProcessor::getInstance();
        const auto connection = QObject::connect(
            processor, &qel::main::CommandProcessor::commandTextChanged, processor,
            [](qel::main::Command *command, const QString &text) {
                if (text == QStringLiteral("movement succeeded"))
                    command->abort();
            },
            Qt::DirectConnection);
        const QString failure = testsupport::runScriptLine(QStringLiteral("converge(cube)"));
        QObject::disconnect(connection);
        QCOMPARE(failure, QString());
        QVERIFY(std::abs(s.cube->getTransformMatrix()->getColumn(3)[0] - 0.1) < 1e-9);
        // The final pass of the group still ran.
        QCOMPARE(int(Handler::getInstance()->getCollisionGroups()->at(s.cube.get())->getCollisionTimes()), 1);
        checkEverythingGivenBack();
    }

    void theSceneTreeFormUsesTheFocusedModel()
    {
        const Setup s = build(1.35, 1.0, 0.1, true);
        scene()->setFocus(s.cube);
        qel::commands::indentation::Converge converge;
        QVERIFY(converge.selectParameterSet(1));
        converge.execute();
        QVERIFY(std::abs(s.cube->getTransformMatrix()->getColumn(3)[0] - 0.3) < 1e-9);
        checkEverythingGivenBack();
    }

private:
    OwnSettings m_Settings;
};

QTEST_MAIN(TestConverge)
#include "tst_converge.moc"
