// One step of a run decided on the real collision stack: a cube moved head-on against a slab.

#include "TrajectoryRunSupport.h"
#include "CapturedLog.h"

#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/commands/MeetingWitness.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "menrith/elements/SceneTrajectoryGroup.h"

#include "harrowby/ProjectSettings.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace collisiontest;
using trajectoryrun::slab;
using qel::collision::CollisionTypes;
using qel::commands::trajectory::TrajectoryCommand;
using Vector4 = TrajectoryCommand::Vector4;

namespace {

class Probe : public TrajectoryCommand
{
public:
    Probe() : TrajectoryCommand(new qel::main::CommandDescriptor(QStringLiteral("probe"), QStringLiteral("stepprobe")), nullptr) {}
    void execute() override {}
    using TrajectoryCommand::calculateCollision;
    using TrajectoryCommand::canDoProperMotion;
    using TrajectoryCommand::m_CheckOnlyAgainstOwnGroup;
    using TrajectoryCommand::checkAverageEdgeLength;
    using TrajectoryCommand::cleanUpCopy;
    using TrajectoryCommand::getNextStep;
    using TrajectoryCommand::insertCopy;
    using TrajectoryCommand::makeCopyTo;
    using TrajectoryCommand::memberTestIsFree;
    using TrajectoryCommand::resetProperMotionStacking;
    using TrajectoryCommand::tryMoveBackIfNeeded;
    using TrajectoryCommand::m_AllowMoveBack;
    using TrajectoryCommand::m_AllowProperMotion;
    using TrajectoryCommand::m_Deltas;
    using TrajectoryCommand::m_MatrixMapList;
    using TrajectoryCommand::m_ProperMotionBounds;
    using TrajectoryCommand::m_SecondGroupsCopy;
    using TrajectoryCommand::m_UseStackingForProperMotion;
    using TrajectoryCommand::m_FirstGroupsCopy;
    using TrajectoryCommand::m_FirstMatricesCopy;
    using TrajectoryCommand::m_MatrixMap;
};


/// The unit cube (moved) facing a slab from 1.05 on; each its own unit.
struct HeadOn
{
    HeadOn() { bindEach({cubeModel, slabModel}, parts, groups); }
    ElementHandle cubeModel = model(QStringLiteral("cube"), cube(4));
    ElementHandle slabModel = model(QStringLiteral("slab"), slab(1.05));
    GroupBindingMap parts, groups;
    Results results{{cubeModel, slabModel}};

    /// One pass with the cube stepped to x; the decision on the new time step.
    bool stepTo(Probe &probe, double x)
    {
        Vector4 point(x, 0.0, 0.0, 1.0);
        Matrix candidate = probe.getNextStep(cubeModel, point);
        probe.calculateCollision(cubeModel, CollisionTypes::getInstance()->getChoosenHandler(), candidate, &groups,
                                 &parts, &results.map, true);
        return TrajectoryCommand::canDoMove(&results.map, cubeModel, &groups, probe.m_MatrixMap,
                                            results.of(cubeModel)->getCollisionTimes() - 1);
    }
};

/// Runs the chosen handler, but first puts the wall onto the member, in the pass and in the
/// probe's poses: the accepted step turns out blocked when it is re-computed.
class WallOntoMember : public qel::collision::CollisionHandler
{
public:
    WallOntoMember(TrajectoryCommand::Matrix4 *wallPose) : mp_WallPose(wallPose) {}
    void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                            CollisionGroupsMap *groups, ElementMatrixMap matrices) override
    {
        *mp_WallPose = translation(5.0, 0.0, 0.0);
        for (auto &entry : matrices)
            if (entry.first == model)
                entry.second = *mp_WallPose;
        CollisionTypes::getInstance()->getChoosenHandler()->calculateCollision(model, first, second, groups, matrices);
    }
    void addElement(ElementHandle &) override {}
    void removeElement(ElementHandle &) override {}
    void elementChanged(ElementHandle &) override {}

private:
    TrajectoryCommand::Matrix4 *mp_WallPose;
};

/// A trajectory group whose one member (a unit cube) gave way by 0.12 along x, and a wall
/// (the moved element, its step accepted in place) from wallX on.
struct DisplacedMember
{
    explicit DisplacedMember(double wallX)
        : wall(model(QStringLiteral("wall"), slab(wallX))), results({member, wall})
    {
        groupElement->addChild(member.get(), true);
        groupElement->getProperMotionMap()[member.get()].stepping = 0.05;
        member->setTransformMatrix(translation(0.12, 0.0, 0.0));
        groups[group] = ElementSetPtr(new ElementSet{member});
        groups[wall] = ElementSetPtr(new ElementSet{wall});
        parts[member] = ElementSetPtr(new ElementSet{member});
        parts[wall] = groups[wall];
        probe.m_AllowProperMotion = true;
        probe.m_AllowMoveBack = true;
        probe.m_Deltas[member] = Vector4(0.12, 0.0, 0.0, 0.0);
        probe.m_ProperMotionBounds = {0};
        // The accepted step: one time step, its poses recorded.
        probe.calculateCollision(wall, CollisionTypes::getInstance()->getChoosenHandler(), step, &groups, &parts,
                                 &results.map, true);
        probe.m_MatrixMapList.push_back(probe.m_MatrixMap);
    }
    double memberX() const { return (*member->getTransformMatrix())(0, 3); }

    qel::util::VyrPointer<qel::scene::trajectory::SceneTrajectoryGroup> groupElement{
        new qel::scene::trajectory::SceneTrajectoryGroup()};
    ElementHandle group{groupElement.get()};
    ElementHandle member = model(QStringLiteral("member"), cube(4));
    ElementHandle wall;
    GroupBindingMap groups, parts;
    Results results;
    Matrix step = Matrix::identity();
    Probe probe;
};

/// The unit cube turned by 45° about its vertical axis, its front edge at x = 1 (y = 0.5):
/// the faces around that edge face the wall in front of it at 45°.
CMeshO diamond()
{
    CMeshO m = cube(4);
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    for (auto &v : m.vert) {
        const double x = v.P()[0] - 0.5, y = v.P()[1] - 0.5;
        v.P()[0] = c * x - s * y + 1.0 - std::sqrt(0.5);
        v.P()[1] = s * x + c * y + 0.5;
    }
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

/// A path that records what the step logic tells it; it moves towards -x by default.
struct RecordingPath : TrajectoryCommand::TrajectoryInfo
{
    quint64 getResultCount() override { return results; }
    void continueTrajectory(ElementHandle &, qel::collision::CollisionHandler *, GroupBindingMap *, GroupBindingMap *,
                            double &) override
    {
        ++continued;
    }
    Vector4 getDirection() override { return direction; }
    Vector4 getCurrentPoint() override { return Vector4(); }
    void addResult(TrajectoryCommand::Matrix4 &) override { ++results; }
    void checkForMainVertice() override { ++checked; }

    quint64 results = 0;
    int continued = 0;
    int checked = 0;
    Vector4 direction{-1.0, 0.0, 0.0, 0.0};
};

/// A trajectory group of two turned cubes, a at the origin and b beside it at y = 3, with
/// stepping for both. With movedGroup false a wall coming from +x (the moved element, its
/// step at the identity) reaches into a by overlap; with movedGroup true the group itself
/// steps by overlap into a wall standing at x = 1. The blocked step has just been tested.
struct GroupInTheWay
{
    GroupInTheWay(double overlap, double stepping, bool movedGroup)
        : wall(model(QStringLiteral("wall"), slab(movedGroup ? 1.0 : 1.0 - overlap, 1.0))), results({a, b, wall})
    {
        groupElement->addChild(a.get(), true);
        groupElement->addChild(b.get(), true);
        b->setTransformMatrix(translation(0.0, 3.0, 0.0));
        for (const ElementHandle &member : {a, b})
            groupElement->getProperMotionMap()[member.get()].stepping = stepping;
        ElementSetPtr members(new ElementSet{a, b});
        groups[group] = members;
        parts[a] = members;
        parts[b] = members;
        groups[wall] = ElementSetPtr(new ElementSet{wall});
        parts[wall] = groups[wall];
        moved = movedGroup ? group : wall;
        if (movedGroup) {
            step = translation(overlap, 0.0, 0.0);
            path.direction = Vector4(1.0, 0.0, 0.0, 0.0);
        }
        probe.m_AllowProperMotion = true;
        probe.calculateCollision(moved, CollisionTypes::getInstance()->getChoosenHandler(), step, &groups, &parts,
                                 &results.map, true);
    }
    bool properMotion()
    {
        double lambda = 0.1;
        return probe.canDoProperMotion(&path, lambda, moved, CollisionTypes::getInstance()->getChoosenHandler(), step,
                                       &groups, &parts, &results.map);
    }
    double worldX(const ElementHandle &e) const { return e->getCompleteTransformMatrix()(0, 3); }
    bool lastStepFree()
    {
        return TrajectoryCommand::canDoMove(&results.map, moved, &groups, probe.m_MatrixMap,
                                            results.of(a)->getCollisionTimes() - 1);
    }

    qel::util::VyrPointer<qel::scene::trajectory::SceneTrajectoryGroup> groupElement{
        new qel::scene::trajectory::SceneTrajectoryGroup()};
    ElementHandle group{groupElement.get()};
    ElementHandle a = model(QStringLiteral("a"), diamond());
    ElementHandle b = model(QStringLiteral("b"), diamond());
    ElementHandle wall;
    ElementHandle moved;
    GroupBindingMap groups, parts;
    Results results;
    Matrix step = Matrix::identity();
    RecordingPath path;
    Probe probe;
};

/// HeadOn's decisions with the meeting faces: the cube stepped to x, the decision on the
/// new time step, a witness taken from it when blocked.
struct Witnessed : HeadOn
{
    /// A plate across the slab at y 1.6 to 1.8: a second partner that meets the slab and
    /// stays more than the collision distance away from the cube.
    void addPlate()
    {
        CMeshO m = cube(4);
        for (auto &v : m.vert) {
            v.P()[0] = 0.9 + 0.5 * v.P()[0];
            v.P()[1] = 1.6 + 0.2 * v.P()[1];
            v.P()[2] = -0.5 + 2.0 * v.P()[2];
        }
        qel::scene::mesh::updateFaceNormalsNormalized(m);
        plate = model(QStringLiteral("plate"), std::move(m));
        ElementSetPtr own(new ElementSet{plate});
        groups[plate] = own;
        parts[plate] = own;
        results.map[plate.get()] = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(plate.get()));
    }
    bool decide(Probe &probe, double x, TrajectoryCommand::Meeting *met = nullptr)
    {
        Vector4 point(x, 0.0, 0.0, 1.0);
        Matrix candidate = probe.getNextStep(cubeModel, point);
        probe.calculateCollision(cubeModel, CollisionTypes::getInstance()->getChoosenHandler(), candidate, &groups,
                                 &parts, &results.map, true);
        return TrajectoryCommand::canDoMove(&results.map, cubeModel, &groups, probe.m_MatrixMap,
                                            results.of(cubeModel)->getCollisionTimes() - 1, met);
    }
    bool take(Probe &probe, double x, qel::commands::trajectory::MeetingWitness &witness)
    {
        TrajectoryCommand::Meeting met;
        if (decide(probe, x, &met))
            return false;
        return witness.take(met, results.map, *groups.at(cubeModel), probe.m_MatrixMap,
                            results.of(cubeModel)->getCollisionTimes() - 1, distance());
    }
    static double distance() { return CollisionTypes::getInstance()->getChoosenHandler()->getDistance(); }
    ElementHandle plate;
};

} // namespace

class TestTrajectoryStep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(CollisionTypes::getInstance()->chooseHandler(QStringLiteral("kdtree threaded pool list global")));
        auto *processor = qel::main::CommandProcessor::getInstance();
        processor->installThreadPool(QStringLiteral("DetectCollision"), 1);
        processor->registerCommandForPool(QString::fromLatin1(qel::commands::collision::DetectCollision::CommandName),
                                          QStringLiteral("DetectCollision"));
    }
    void cleanupTestCase()
    {
        CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
        qel::collision::Handler::destroyInstance();
    }

    void headOn_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("contact");
        QTest::addColumn<bool>("free");
        QTest::newRow("apart") << -1.0 << false << true;
        QTest::newRow("within the collision distance") << 0.0 << true << true;
        QTest::newRow("into the slab") << 0.1 << true << false;
    }
    void headOn()
    {
        QFETCH(double, x);
        QFETCH(bool, contact);
        QFETCH(bool, free);
        HeadOn scene;
        Probe probe;
        QCOMPARE(scene.stepTo(probe, x), free);
        // The pass added one time step to both models; the pose map holds the candidate.
        QCOMPARE(scene.results.of(scene.cubeModel)->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.results.of(scene.slabModel)->getCollisionTimes(), size_t(1));
        QCOMPARE(!scene.results.lastFaces(scene.slabModel).empty(), contact);
        QCOMPARE(probe.m_MatrixMap.at(scene.cubeModel)(0, 3), x);
        // Nothing was moved: the decision is the caller's.
        QVERIFY(scene.cubeModel->getTransformMatrix()->isIdentity());
    }

    // The faces a blocked decision found meeting (with a near vertex for a corner of each)
    // prove a later pose blocked only where the pass decides so too. holds: 1 the witness
    // proves the row's pose blocked, 0 it does not, -1 either (the pass decides alone).
    void aWitnessProvesOnlyWhatThePassDecides_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("holds");
        QTest::addColumn<bool>("withPlate");
        const double d = qel::collision::CollisionTypes::DefaultCollisionDistance;
        // The cube's front is at 1 + x, the slab's at 1.05.
        for (bool plate : {false, true}) {
            const char *with = plate ? ", partners meeting each other" : "";
            QTest::addRow("apart%s", with) << -1.0 << 0 << plate;
            QTest::addRow("exactly at the distance%s", with) << 0.05 - d << 0 << plate;
            QTest::addRow("just inside the distance%s", with) << std::nextafter(0.05 - d, 1.0) << 0 << plate;
            QTest::addRow("within the distance%s", with) << 0.0 << 0 << plate;
            QTest::addRow("touching%s", with) << 0.05 << -1 << plate;
            QTest::addRow("just interpenetrating%s", with) << 0.05 + 1e-9 << 1 << plate;
            QTest::addRow("where it was taken%s", with) << 0.1 << 1 << plate;
            QTest::addRow("deep%s", with) << 0.2 << 1 << plate;
            // The faces that met are through the slab: the pass finds others, the witness
            // proves nothing.
            QTest::addRow("through%s", with) << 0.6 << 0 << plate;
        }
    }
    void aWitnessProvesOnlyWhatThePassDecides()
    {
        QFETCH(double, x);
        QFETCH(int, holds);
        QFETCH(bool, withPlate);
        Witnessed scene;
        if (withPlate)
            scene.addPlate();
        Probe probe;
        qel::commands::trajectory::MeetingWitness witness;
        QVERIFY(witness.empty());
        QVERIFY(scene.take(probe, 0.1, witness));
        QVERIFY(!witness.empty());
        const bool free = scene.decide(probe, x);
        const bool proven = witness.holds(probe.m_MatrixMap, Witnessed::distance());
        QVERIFY2(!(proven && free), "the witness proved a pose blocked that the pass finds free");
        if (holds >= 0)
            QCOMPARE(proven, holds == 1);
        // The partners' meeting blocks nothing: the cube is free wherever it meets nothing.
        if (withPlate && x <= 0.0)
            QVERIFY(free);
        // Nothing is closer than no distance: then nothing is proven.
        QVERIFY(!witness.holds(probe.m_MatrixMap, 0.0));
    }

    void aWitnessNeedsAMeetingOfAMemberWithAPartner()
    {
        testsupport::CapturedLog log; // the unit is no trajectory group: warned about
        Witnessed scene;
        // The slab joins the cube's unit: their faces meet, but no partner's do.
        scene.groups.erase(scene.slabModel);
        scene.groups[scene.cubeModel]->insert(scene.slabModel);
        Probe probe;
        TrajectoryCommand::Meeting met;
        QVERIFY(scene.decide(probe, 0.1, &met));
        QVERIFY(!met.faces.first && !met.faces.second);
        qel::commands::trajectory::MeetingWitness witness;
        QVERIFY(!witness.take(met, scene.results.map, *scene.groups.at(scene.cubeModel), probe.m_MatrixMap,
                              scene.results.of(scene.cubeModel)->getCollisionTimes() - 1, Witnessed::distance()));
        QVERIFY(witness.empty());
        QVERIFY(!witness.holds(probe.m_MatrixMap, Witnessed::distance()));
    }

    // A handler's proof of a blocked pose becomes the witness only where the step decision
    // would test its two faces against each other: a member of the moved unit against a
    // partner, both with collision stores.
    void aProofBecomesAWitnessOnlyForAMemberAgainstAPartner_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("member against partner") << 0 << true;
        QTest::newRow("no blocked answer") << 1 << false;
        QTest::newRow("sides swapped") << 2 << false;
        QTest::newRow("partner without store") << 3 << false;
        QTest::newRow("no faces") << 4 << false;
    }
    void aProofBecomesAWitnessOnlyForAMemberAgainstAPartner()
    {
        QFETCH(int, change);
        QFETCH(bool, adopted);
        using Proof = qel::collision::CollisionHandler::ContactProof;
        Witnessed scene;
        const CMeshO &cubeMesh = meshOf(scene.cubeModel);
        const CMeshO &slabMesh = meshOf(scene.slabModel);
        Proof proof;
        proof.answer = change == 1 ? Proof::Free : Proof::Blocked;
        proof.member = scene.cubeModel.get();
        proof.partner = scene.slabModel.get();
        proof.memberFace = change == 4 ? nullptr : &cubeMesh.face[0];
        proof.partnerFace = &slabMesh.face[0];
        proof.memberCorner = cubeMesh.face[0].cV(0);
        proof.nearMemberPart = scene.slabModel.get();
        proof.nearMember = slabMesh.face[0].cV(0);
        proof.partnerCorner = slabMesh.face[0].cV(0);
        proof.nearPartnerPart = scene.cubeModel.get();
        proof.nearPartner = cubeMesh.face[0].cV(0);
        if (change == 2)
            std::swap(proof.member, proof.partner);
        if (change == 3) {
            delete scene.results.map[scene.slabModel.get()];
            scene.results.map.erase(scene.slabModel.get());
        }
        qel::commands::trajectory::MeetingWitness witness;
        QCOMPARE(witness.adopt(proof, scene.results.map, *scene.groups.at(scene.cubeModel)), adopted);
        QCOMPARE(witness.empty(), !adopted);
    }

    void membersOfTheMovedUnitNeverBlockEachOther()
    {
        testsupport::CapturedLog log;
        HeadOn scene;
        // The slab joins the cube's unit: their interpenetration is no longer a partner's.
        scene.groups.erase(scene.slabModel);
        scene.groups[scene.cubeModel]->insert(scene.slabModel);
        Probe probe;
        QVERIFY(scene.stepTo(probe, 0.1));
        QVERIFY(log.sink->contains(QStringLiteral("there is a group with elements which is not a trajectorygroup!?"),
                                   qel::log::Warning));
    }

    // A report builds its diagrams from the steps holding them against passes: a run's own
    // pass (on the run's thread) adds its step only once the report lets them go.
    void aPassWaitsWhileAReportHoldsTheSteps()
    {
        HeadOn scene;
        Probe probe;
        std::atomic<bool> passed{false};
        std::unique_lock<std::recursive_mutex> held = qel::collision::Handler::getInstance()->holdStepsBetweenPasses();
        std::thread run([&] {
            scene.stepTo(probe, -1.0);
            passed = true;
        });
        QTest::qWait(300);
        const bool waited = !passed.load() && scene.results.of(scene.cubeModel)->getCollisionTimes() == 0;
        held.unlock();
        QTRY_VERIFY(passed.load());
        run.join();
        QVERIFY(waited);
        QCOMPARE(scene.results.of(scene.cubeModel)->getCollisionTimes(), size_t(1));
    }

    void anElementOutsideTheGroupMapIsNotFree()
    {
        testsupport::CapturedLog log;
        HeadOn scene;
        ElementHandle stranger = model(QStringLiteral("stranger"), cube(1));
        ElementMatrixMap poses;
        QVERIFY(!TrajectoryCommand::canDoMove(&scene.results.map, stranger, &scene.groups, poses, 0));
        QVERIFY(log.sink->contains(QStringLiteral("can move can not find element in elements map?"), qel::log::Warning));
    }

    void aStepKeepsTheTransformsRotationNotTheOrigins()
    {
        // Regression: the origin's rotation was folded into the candidate transform, so a
        // model with a turned origin turned again on every step.
        ElementHandle turned = model(QStringLiteral("turned"), cube(1));
        turned->setOrigin(rotationZ(0.5));
        const Matrix transform = rotationZ(0.25);
        turned->setTransformMatrix(transform);
        Probe probe;
        Vector4 point(1.0, 2.0, 3.0, 1.0);
        Matrix step = probe.getNextStep(turned, point);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(step(r, c), transform(r, c));
        for (int r = 0; r < 4; ++r)
            QCOMPARE(step(r, 3), point[r]);
        // Stepping to where it is changes nothing.
        Vector4 here = transform.getColumn(3);
        Matrix again = probe.getNextStep(turned, here);
        QVERIFY(again == transform);
    }

    void aMemberAloneIsBlockedOnlyByIntersectingFaces_data() { headOn_data(); }
    void aMemberAloneIsBlockedOnlyByIntersectingFaces()
    {
        QFETCH(double, x);
        QFETCH(bool, free);
        HeadOn scene;
        Probe probe;
        probe.m_MatrixMap = {{scene.cubeModel, translation(x, 0.0, 0.0)}, {scene.slabModel, Matrix::identity()}};
        QCOMPARE(probe.memberTestIsFree(scene.cubeModel, scene.groups, scene.parts), free);
        // The private pass records nothing.
        QCOMPARE(scene.results.of(scene.cubeModel)->getCollisionTimes(), size_t(0));
        QCOMPARE(scene.results.of(scene.slabModel)->getCollisionTimes(), size_t(0));
    }

    void displacedMembersComeBack_data()
    {
        QTest::addColumn<double>("wallX");
        QTest::addColumn<double>("endX");
        QTest::addColumn<bool>("intervalEnds");
        // Back steps of 0.05, 0.05 and 0.02 in one call: home, and the interval closes.
        QTest::newRow("nothing in the way") << -5.0 << 0.0 << true;
        // A wall up to x = 0.04: the step to 0.02 is refused, the member waits at 0.07.
        QTest::newRow("a wall near home") << -0.16 << 0.07 << false;
    }
    void displacedMembersComeBack()
    {
        QFETCH(double, wallX);
        QFETCH(double, endX);
        QFETCH(bool, intervalEnds);
        DisplacedMember scene(wallX);
        scene.probe.tryMoveBackIfNeeded(scene.step, scene.wall, CollisionTypes::getInstance()->getChoosenHandler(),
                                        &scene.groups, &scene.parts, &scene.results.map);
        QVERIFY(std::abs(scene.memberX() - endX) < 1e-9);
        QCOMPARE(scene.probe.m_Deltas.empty(), endX == 0.0);
        if (!scene.probe.m_Deltas.empty())
            QVERIFY(std::abs(scene.probe.m_Deltas.begin()->second[0] - endX) < 1e-9);
        QCOMPARE(scene.probe.m_ProperMotionBounds.size(), size_t(intervalEnds ? 2 : 1));
        // The step's time step and poses were replaced, not added.
        QCOMPARE(scene.results.of(scene.member)->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.probe.m_MatrixMapList.size(), size_t(1));
        QVERIFY(std::abs(scene.probe.m_MatrixMapList.back().at(scene.member)(0, 3) - endX) < 1e-9);
    }

    void aStepBlockedAfterMovingBackIsKeptAsAccepted()
    {
        // Regression: the members stayed moved back and the step kept a time step in which
        // the moved element interpenetrates a member.
        testsupport::CapturedLog log;
        DisplacedMember scene(-5.0);
        auto *accepted = scene.results.of(scene.member)->getCollisionGroupTimeT(0);
        const ElementMatrixMap poses = scene.probe.m_MatrixMap;
        WallOntoMember blocking(&scene.probe.m_MatrixMap.at(scene.wall));
        scene.probe.tryMoveBackIfNeeded(scene.step, scene.wall, &blocking, &scene.groups, &scene.parts,
                                        &scene.results.map);
        QVERIFY(log.sink->contains(QStringLiteral("movement should be possible, but collision found!?"), qel::log::Warning));
        QCOMPARE(scene.memberX(), 0.12);
        QCOMPARE(scene.probe.m_Deltas.at(scene.member)[0], 0.12);
        QCOMPARE(scene.probe.m_ProperMotionBounds.size(), size_t(1));
        QCOMPARE(scene.results.of(scene.member)->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.results.of(scene.member)->getCollisionGroupTimeT(0), accepted);
        QVERIFY(scene.probe.m_MatrixMap == poses);
        QVERIFY(scene.probe.m_MatrixMapList.back() == poses);
        QVERIFY(scene.probe.m_FirstGroupsCopy.empty());
    }

    void blockedMembersGiveWay_data()
    {
        QTest::addColumn<double>("overlap");
        QTest::addColumn<bool>("ownGroupOnly");
        QTest::addColumn<double>("stepping");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("aX");
        QTest::newRow("one shift frees the step") << 0.03 << false << 0.05 << true << -0.05;
        QTest::newRow("a member blocked on its own stays") << 0.08 << false << 0.05 << false << 0.0;
        // Tested only against its own group, a shifts in two rounds until the step is free.
        QTest::newRow("own group only: rounds until free") << 0.08 << true << 0.05 << true << -0.10;
        QTest::newRow("the radius ends the rounds") << 0.27 << true << 0.05 << false << -0.20;
        // Regression: a member that can never move kept the rounds going for ever.
        QTest::newRow("stepping 0 never moves") << 0.03 << true << 0.0 << false << 0.0;
    }
    void blockedMembersGiveWay()
    {
        QFETCH(double, overlap);
        QFETCH(bool, ownGroupOnly);
        QFETCH(double, stepping);
        QFETCH(bool, taken);
        QFETCH(double, aX);
        GroupInTheWay scene(overlap, stepping, false);
        scene.probe.m_CheckOnlyAgainstOwnGroup = ownGroupOnly;
        QVERIFY(!scene.lastStepFree());
        QCOMPARE(scene.properMotion(), taken);
        QVERIFY(std::abs(scene.worldX(scene.a) - aX) < 1e-9);
        // b had no contact: it never moves; the wall moves only with a taken step.
        QCOMPARE(scene.worldX(scene.b), 0.0);
        QVERIFY(scene.probe.m_Deltas.count(scene.b) == 0);
        QCOMPARE(scene.probe.m_Deltas.count(scene.a), size_t(aX != 0.0));
        if (aX != 0.0)
            QVERIFY(std::abs(scene.probe.m_Deltas.at(scene.a)[0] - aX) < 1e-9);
        // One time step in every case: the blocked one, or the step taken in its place,
        // and exactly as many results as time steps before and after.
        QCOMPARE(scene.results.of(scene.a)->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.results.of(scene.wall)->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.path.results, quint64(taken ? 1 : 0));
        QCOMPARE(scene.lastStepFree(), taken);
        QCOMPARE(scene.path.continued, taken ? 1 : 0);
        QCOMPARE(scene.path.checked, taken ? 1 : 0);
        QCOMPARE(scene.probe.m_MatrixMapList.size(), size_t(taken ? 1 : 0));
        QCOMPARE(scene.probe.m_ProperMotionBounds, std::deque<quint64>(aX != 0.0 ? 1 : 0, 0));
        QVERIFY(scene.probe.m_SecondGroupsCopy.empty());
    }

    void membersOfTheMovedGroupGiveWayBackwards()
    {
        GroupInTheWay scene(0.03, 0.05, true);
        scene.probe.m_CheckOnlyAgainstOwnGroup = false;
        QVERIFY(scene.properMotion());
        // The group took its step; a stayed 0.05 behind it, b went with it.
        QVERIFY(*scene.group->getTransformMatrix() == scene.step);
        QVERIFY(std::abs(scene.worldX(scene.a) - (0.03 - 0.05)) < 1e-9);
        QVERIFY(std::abs(scene.worldX(scene.b) - 0.03) < 1e-9);
        QVERIFY(std::abs(scene.probe.m_Deltas.at(scene.a)[0] + 0.05) < 1e-9);
        // The recorded poses are where the models now are.
        QVERIFY(std::abs(scene.probe.m_MatrixMapList.back().at(scene.a)(0, 3) - scene.worldX(scene.a)) < 1e-9);
        QCOMPARE(scene.path.results, quint64(scene.results.of(scene.a)->getCollisionTimes()));
    }

    void stackingLimitsTheShifts()
    {
        // With stacking every accepted shift adds its stepping: radius 0.2, stepping 0.05
        // gives four shifts at most, however the shifts point.
        GroupInTheWay scene(0.27, 0.05, false);
        scene.probe.m_CheckOnlyAgainstOwnGroup = true;
        scene.probe.m_UseStackingForProperMotion = true;
        QVERIFY(!scene.properMotion());
        QVERIFY(std::abs(scene.worldX(scene.a) + 0.2) < 1e-9);
        QVERIFY(std::abs(scene.groupElement->getProperMotionMap()[scene.a.get()].stacking - 0.2) < 1e-9);
        QVERIFY(scene.probe.m_Deltas.empty());
    }

    void stackingEndsWithTheRun()
    {
        DisplacedMember scene(-5.0);
        scene.groupElement->getProperMotionMap()[scene.member.get()].stacking = 0.15;
        scene.probe.resetProperMotionStacking(&scene.groups);
        QCOMPARE(scene.groupElement->getProperMotionMap()[scene.member.get()].stacking, 0.0);
        // The member's own settings stay.
        QCOMPARE(scene.groupElement->getProperMotionMap()[scene.member.get()].stepping, 0.05);
    }

    void moveBackNeedsBothSwitches()
    {
        DisplacedMember scene(-5.0);
        scene.probe.m_AllowMoveBack = false;
        scene.probe.tryMoveBackIfNeeded(scene.step, scene.wall, CollisionTypes::getInstance()->getChoosenHandler(),
                                        &scene.groups, &scene.parts, &scene.results.map);
        QCOMPARE(scene.memberX(), 0.12);
        QCOMPARE(scene.probe.m_Deltas.size(), size_t(1));
    }

    void membersThatCannotComeBackEndTheCall()
    {
        // Regression: a member without proper-motion settings or with stepping 0 kept the
        // passes going for ever.
        testsupport::CapturedLog log;
        DisplacedMember scene(-5.0);
        scene.groupElement->getProperMotionMap()[scene.member.get()].stepping = 0.0;
        scene.probe.m_Deltas[scene.wall] = Vector4(0.0, 0.1, 0.0, 0.0);
        scene.probe.tryMoveBackIfNeeded(scene.step, scene.wall, CollisionTypes::getInstance()->getChoosenHandler(),
                                        &scene.groups, &scene.parts, &scene.results.map);
        QCOMPARE(scene.memberX(), 0.12);
        QCOMPARE(scene.probe.m_Deltas.size(), size_t(2));
        QCOMPARE(scene.probe.m_ProperMotionBounds.size(), size_t(1));
        QVERIFY(log.sink->contains(QStringLiteral("no propermotion info found for object"), qel::log::Warning));
    }

    void coarseModelsAreReported()
    {
        testsupport::CapturedLog log;
        const QVariant before = qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("collisiondistance"));
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.2);
        std::unique_ptr<qel::collision::CollisionHandler> handler(CollisionTypes::getInstance()->copyChoosenHandler(false));
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), before);
        QVERIFY(std::abs(handler->getDistance() - 0.2) < 1e-12);
        // Edges of 0.5 along the sides of a cube of size 1 cut in two (diagonals are longer).
        ElementHandle coarse = model(QStringLiteral("coarse"), cube(2));
        const double average = static_cast<SceneVCGModel *>(coarse.get())->getAverageEdgeLength(100);
        ElementHandle fine = model(QStringLiteral("fine"), cube(2, 0.1));
        GroupBindingMap groups, parts;
        bindEach({coarse, fine}, groups, parts);
        Probe probe;
        probe.checkAverageEdgeLength(&groups, handler.get(), 1.0);
        QVERIFY(log.sink->contains(QStringLiteral("current collision distance is %1 lower then the first 100 edge lengths of coarse")
                                       .arg(average - 0.2, 0, 'f', 6),
                                   qel::log::Warning));
        QVERIFY(!log.sink->contains(QStringLiteral("edge lengths of fine"), qel::log::Warning));
    }

    void aSavedTimeStepGoesBackOrAway()
    {
        HeadOn scene;
        Probe probe;
        QVERIFY(!scene.stepTo(probe, 0.1));
        QVERIFY(scene.stepTo(probe, 0.0));
        CollisionGroups *cubeGroups = scene.results.of(scene.cubeModel);
        auto *last = cubeGroups->getCollisionGroupTimeT(1);
        const ElementMatrixMap poses = probe.m_MatrixMap;
        probe.makeCopyTo(&scene.results.map, probe.m_FirstGroupsCopy, true, probe.m_FirstMatricesCopy);
        QCOMPARE(cubeGroups->getCollisionTimes(), size_t(1));
        probe.m_MatrixMap.clear();
        probe.insertCopy(&scene.results.map, probe.m_FirstGroupsCopy, probe.m_FirstMatricesCopy);
        QCOMPARE(cubeGroups->getCollisionTimes(), size_t(2));
        QCOMPARE(cubeGroups->getCollisionGroupTimeT(1), last);
        QVERIFY(probe.m_FirstGroupsCopy.empty());
        QVERIFY(probe.m_FirstMatricesCopy.empty());
        QCOMPARE(probe.m_MatrixMap.size(), poses.size());
        probe.makeCopyTo(&scene.results.map, probe.m_FirstGroupsCopy, true, probe.m_FirstMatricesCopy);
        probe.cleanUpCopy(probe.m_FirstGroupsCopy, probe.m_FirstMatricesCopy);
        QCOMPARE(cubeGroups->getCollisionTimes(), size_t(1));
        QCOMPARE(scene.results.of(scene.slabModel)->getCollisionTimes(), size_t(1));
        QVERIFY(probe.m_FirstGroupsCopy.empty());
    }
};

QTEST_MAIN(TestTrajectoryStep)
#include "tst_trajectorystep.moc"
