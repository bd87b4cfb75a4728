#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"
#include "OneCore.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "harrowby/ProjectSettings.h"
#include "kestovar/handler/GroupsStep.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QtTest>

using namespace collisiontest;
using qel::collision::CollisionHandler;
using qel::collision::DistanceField;
using qel::collision::OrderedDistances;
using qel::collision::handler::bruteforce::BruteForceHandler;
using qel::collision::handler::kdtree::KDTreeHandlerThCPLIGL;

namespace {

/// Counts distanceChanged and reaches the protected field merge.
class ProbeHandler : public KDTreeHandlerThCPLIGL
{
public:
    int changes = 0;
    void merge(const DistanceField &field) { addLocalDistanceField(OrderedDistances(field.begin(), field.end())); }

protected:
    void distanceChanged() override { ++changes; }
};

/// Hands the contact vertices it is given to the group workers, as a pass of the global
/// method may: opens the step, queues one entry per model, closes the step.
class QueueingHandler : public CollisionHandler
{
public:
    std::map<ElementHandle, std::vector<qel::scene::CVertexO *>> contacts;
    void calculateCollision(ElementHandle &, GroupBindingMap &first, GroupBindingMap &, CollisionGroupsMap *groups,
                            ElementMatrixMap) override
    {
        automateCollisionGroupCalculation(first, groups);
        for (const auto &entry : contacts)
            addToGlobalGroup(new GlobalQueueEntry{new VertexList(entry.second.begin(), entry.second.end()),
                                                  groups->at(entry.first.get())});
        stopOneTimePassCollisionGroupCalculation();
    }
    void addElement(ElementHandle &) override {}
    void removeElement(ElementHandle &) override {}
    void elementChanged(ElementHandle &) override {}
};

/// The faces around the vertices, as indices.
std::set<size_t> facesAround(const ElementHandle &m, const std::vector<qel::scene::CVertexO *> &vertices)
{
    std::set<size_t> out;
    for (qel::scene::CVertexO *v : vertices)
        qel::scene::mesh::forEachFaceAroundVertex(*v, [&](qel::scene::CFaceO &f, int) { out.insert(meshOf(m).index(&f)); });
    return out;
}

void setDistance(double d)
{
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), d);
}

void fireSettingsChanged()
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
}

} // namespace

class TestCollisionHandler : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        setDistance(0.2);
        CollisionHandler::m_GlobalThreads.store(1);
    }

    void distanceFollowsSettingScalingAndMeasuring()
    {
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), QVariant());
        ProbeHandler handler;
        QCOMPARE(handler.getDistance(), 0.2);
        setDistance(0.5);
        fireSettingsChanged();
        QCOMPARE(handler.getDistance(), 0.5);
        QCOMPARE(handler.changes, 1);
        qel::scene::GlobalScene::get()->forceScaleFactor(2.0);
        QCOMPARE(handler.getDistance(), 1.0);
        double factor = 2.0;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_MEASURING_CHANGED, &factor);
        QCOMPARE(handler.getDistance(), 0.5);
        // A second announcement of the same factor does not divide again.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_MEASURING_CHANGED, &factor);
        QCOMPARE(handler.getDistance(), 0.5);
        factor = 1.0;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_MEASURING_CHANGED, &factor);
        qel::scene::GlobalScene::get()->forceScaleFactor(1.0);
        QCOMPARE(handler.getDistance(), 0.5);
    }

    void distanceFieldKeepsTheSmallerValue()
    {
        ProbeHandler handler;
        CMeshO m = meshtest::quad();
        handler.merge({{&m.vert[0], 0.15}, {&m.vert[1], 0.1}});
        handler.merge({{&m.vert[0], 0.05}, {&m.vert[1], 0.12}});
        const DistanceField field = handler.getDistanceFieldCopy();
        QCOMPARE(field.at(&m.vert[0]), 0.05);
        QCOMPARE(field.at(&m.vert[1]), 0.1);
        // Fields interleaved by address merge entry by entry: new vertices between and
        // after the kept ones, the smaller of two values.
        CMeshO grid = collisiontest::jawPatch(3, 0.0, 1.0, 0.0);
        handler.merge({{&grid.vert[0], 0.2}, {&grid.vert[2], 0.2}, {&grid.vert[4], 0.2}});
        handler.merge({{&grid.vert[1], 0.1}, {&grid.vert[3], 0.3}, {&grid.vert[4], 0.1}, {&grid.vert[9], 0.4}});
        const DistanceField merged = handler.getDistanceFieldCopy();
        const double expected[] = {0.2, 0.1, 0.2, 0.3, 0.1};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(merged.at(&grid.vert[size_t(i)]), expected[i]);
        QCOMPARE(merged.at(&grid.vert[9]), 0.4);
        QCOMPARE(merged.size(), size_t(2 + 6));
    }

    // The distances of the newest groups, a group larger than one run of faces among
    // them and one whose faces lie at both ends of the mesh (its runs, cut by address,
    // uneven), are those each group takes from the field on its own; entries a group had
    // stay as they were.
    void distancesOfLargeGroupsComeInRuns()
    {
        QFETCH(int, threads);
        CMeshO mesh = collisiontest::jawPatch(40, 0.0, 1.0, 0.0);
        ElementHandle m = model(QStringLiteral("m"), mesh);
        CMeshO &placed = meshOf(m);
        QVERIFY(placed.face.size() > 3 * qel::collision::DistanceRunFaces);
        DistanceField field;
        for (size_t i = 0; i < placed.vert.size(); i += 3)
            field[&placed.vert[i]] = 0.001 * double(i);
        qel::collision::FaceSet all, few;
        for (const qel::scene::CFaceO &f : placed.face)
            all.insert(&f);
        for (size_t i = 0; i < 5; ++i)
            few.insert(&placed.face[i]);
        // Faces at both ends of the mesh and none between: runs cut by address hold
        // uneven numbers of them, some none.
        qel::collision::FaceSet ends;
        for (size_t i = 0; i < 1500; ++i) {
            ends.insert(&placed.face[i / 2]);
            ends.insert(&placed.face[placed.face.size() - 1 - i]);
        }
        auto *lopsided = new CollisionGroup(3, false);
        lopsided->initWithFaceSet(ends);
        CollisionGroup expectedLopsided(3, false);
        expectedLopsided.initWithFaceSet(ends);
        expectedLopsided.applyDistanceField(field);
        auto *list = new qel::collision::CollisionGroups::GroupList;
        auto *large = new CollisionGroup(0, false);
        large->initWithFaceSet(all);
        large->setDistance(&placed.vert[3], 9.0);
        auto *small = new CollisionGroup(1, false);
        small->initWithFaceSet(few);
        auto *empty = new CollisionGroup(2, false);
        list->push_back(empty);
        list->push_back(large);
        list->push_back(small);
        list->push_back(lopsided);
        CollisionGroup expectedLarge(0, false), expectedSmall(1, false);
        expectedLarge.initWithFaceSet(all);
        expectedLarge.setDistance(&placed.vert[3], 9.0);
        expectedLarge.applyDistanceField(field);
        expectedSmall.initWithFaceSet(few);
        expectedSmall.applyDistanceField(field);
        qel::collision::CollisionGroups store(static_cast<qel::scene::SceneVCGModel *>(m.get()));
        store.addCollisionGroupsAndIncTimeT(list);
        CollisionGroupsMap groups{{m.get(), &store}};
        qel::collision::applyDistanceField(&groups, OrderedDistances(field.begin(), field.end()), threads);
        QCOMPARE(*large->getDistanceField(), *expectedLarge.getDistanceField());
        QCOMPARE(*small->getDistanceField(), *expectedSmall.getDistanceField());
        QCOMPARE(*lopsided->getDistanceField(), *expectedLopsided.getDistanceField());
        QVERIFY(lopsided->getDistanceField()->size() > 100);
        QVERIFY(empty->getDistanceField()->empty());
        QCOMPARE(large->getDistanceField()->at(&placed.vert[3]), 9.0);
        QVERIFY(large->getDistanceField()->size() > field.size() / 2);
    }
    void distancesOfLargeGroupsComeInRuns_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("4 threads") << 4;
    }

    void distanceFieldGoesWithItsVertices()
    {
        // Keyed by vertex address: it must not outlive the vertices or the distance.
        TwoCubes scene;
        ProbeHandler handler;
        Results results({scene.a, scene.b});
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        handler.stopAnyGlobalCollisionTools();
        QVERIFY(!handler.getDistanceFieldCopy().empty());
        setDistance(0.3);
        fireSettingsChanged();
        QVERIFY(handler.getDistanceFieldCopy().empty());
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        handler.stopAnyGlobalCollisionTools();
        QVERIFY(!handler.getDistanceFieldCopy().empty());
        handler.removeElement(scene.b);
        QVERIFY(handler.getDistanceFieldCopy().empty());
        handler.merge({{&meshOf(scene.a).vert[0], 0.1}});
        handler.reset();
        QVERIFY(handler.getDistanceFieldCopy().empty());
    }

    void groupWorkersStartWithTheirFirstEntry()
    {
        // A pass that offers its faces from its own threads (the default handlers' passes)
        // starts no group worker: threads that would only be started and ended with every
        // run.
        auto *processor = qel::main::CommandProcessor::getInstance();
        TwoCubes scene;
        CollisionHandler::m_GlobalThreads.store(3);
        {
            KDTreeHandlerThCPLIGL handler;
            Results results({scene.a, scene.b});
            handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
            QVERIFY(!results.lastFaces(scene.b).empty());
            QVERIFY(handler.isGlobalModeActive());
            QVERIFY(!processor->threadPoolExists(QStringLiteral("calculateglobalgroups")));
            QCOMPARE(processor->pendingCommands(), 0);
            handler.stopAnyGlobalCollisionTools();
            QVERIFY(!handler.isGlobalModeActive());
        }
        QueueingHandler handler;
        Results results({scene.a, scene.b});
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        QVERIFY(!processor->threadPoolExists(QStringLiteral("calculateglobalgroups")));
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(1));
        QVERIFY(results.lastFaces(scene.a).empty());
        handler.stopAnyGlobalCollisionTools();
    }

    void groupWorkersLiveUntilStopped()
    {
        auto *processor = qel::main::CommandProcessor::getInstance();
        TwoCubes scene;
        QueueingHandler handler;
        handler.contacts[scene.a] = {&meshOf(scene.a).vert[0], &meshOf(scene.a).vert[1]};
        handler.contacts[scene.b] = {&meshOf(scene.b).vert[2]};
        Results results({scene.a, scene.b});
        CollisionHandler::m_GlobalThreads.store(3);
        // Three workers, but no more than the cores this process may use.
        const int crew = std::max(1, std::min({3, QThreadPool::globalInstance()->maxThreadCount(),
                                               testsupport::usableCoreCount()}));
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        QVERIFY(processor->threadPoolExists(QStringLiteral("calculateglobalgroups")));
        QCOMPARE(processor->pendingCommands(), crew);
        // The workers offered the faces around the entries' vertices before the step ended.
        QCOMPARE(results.lastFaces(scene.a), facesAround(scene.a, handler.contacts[scene.a]));
        QCOMPARE(results.lastFaces(scene.b), facesAround(scene.b, handler.contacts[scene.b]));
        // The second pass reuses the running crew.
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        QCOMPARE(processor->pendingCommands(), crew);
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(2));
        QCOMPARE(results.lastFaces(scene.b), facesAround(scene.b, handler.contacts[scene.b]));
        handler.stopAnyGlobalCollisionTools();
        QVERIFY(processor->waitForIdle(-1));
        QVERIFY(!processor->threadPoolExists(QStringLiteral("calculateglobalgroups")));
        handler.stopAnyGlobalCollisionTools(); // nothing runs: returns at once
        // A fresh crew serves the next pass.
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        QCOMPARE(processor->pendingCommands(), crew);
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(3));
        QCOMPARE(results.lastFaces(scene.a), facesAround(scene.a, handler.contacts[scene.a]));
        handler.stopAnyGlobalCollisionTools();
        QVERIFY(processor->waitForIdle(-1));
    }

    void groupWorkersFollowTheCoresAllowed_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("3 threads") << 3;
        QTest::newRow("more than the machine's cores") << 64;
    }
    void groupWorkersFollowTheCoresAllowed()
    {
        // A process confined to one core (a benchmark pinned beside others, a peer) starts
        // one group worker whatever the thread setting: more would only take turns on that
        // core. The workers' groups are the same.
        QFETCH(int, threads);
        auto *processor = qel::main::CommandProcessor::getInstance();
        TwoCubes scene;
        QueueingHandler handler;
        handler.contacts[scene.a] = {&meshOf(scene.a).vert[0], &meshOf(scene.a).vert[5]};
        Results results({scene.a, scene.b});
        CollisionHandler::m_GlobalThreads.store(threads);
        int crew = -1;
        QVERIFY(testsupport::onOneCore([&] {
            handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
            crew = processor->pendingCommands();
        }));
        handler.stopAnyGlobalCollisionTools();
        QVERIFY(processor->waitForIdle(-1));
        QCOMPARE(crew, 1);
        QCOMPARE(results.lastFaces(scene.a), facesAround(scene.a, handler.contacts[scene.a]));
        QVERIFY(results.lastFaces(scene.b).empty());
    }

    void passesWithoutContactStillAddASteps()
    {
        TwoCubes scene;
        scene.matrices[scene.b] = translation(5, 0, 0);
        KDTreeHandlerThCPLIGL handler;
        Results results({scene.a, scene.b});
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        handler.stopAnyGlobalCollisionTools();
        for (const ElementHandle &m : {scene.a, scene.b}) {
            QCOMPARE(results.of(m)->getCollisionTimes(), size_t(1));
            QVERIFY(results.of(m)->getCollisionGroupTimeT(0)->empty());
        }
        handler.setMethod(CollisionHandler::FaceMap);
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
        QVERIFY(handler.getModelFaceMap().empty());
    }

    void earlyEndsFinishTheStep()
    {
        testsupport::CapturedLog log;
        TwoCubes scene;
        KDTreeHandlerThCPLIGL handler;
        Results results({scene.a, scene.b});
        // The moved model has no parts in the second map.
        GroupBindingMap partial = scene.second;
        partial.erase(scene.a);
        handler.calculateCollision(scene.a, scene.first, partial, &results.map, scene.matrices);
        QVERIFY(log.sink->contains(QStringLiteral("There is no part set for a sceneElement?")));
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(1));
        QVERIFY(!results.of(scene.a)->isBuilding());
        // A partner that came after the trees were made gets its tree when a pass needs it.
        ElementHandle c = model(QStringLiteral("c"), cube(2, 1.0, -3));
        GroupBindingMap first = scene.first, second = scene.second;
        bindEach({c}, first, second);
        scene.matrices[c] = Matrix::identity();
        Results more({scene.a, scene.b, c});
        handler.calculateCollision(scene.a, first, second, &more.map, scene.matrices);
        QVERIFY(!log.sink->contains(QStringLiteral("could not find kdtree for vcg model!?")));
        QCOMPARE(more.of(c)->getCollisionTimes(), size_t(1));
        QVERIFY(!more.lastFaces(scene.b).empty());
        // So does the partner of a pass for another moved element.
        handler.calculateCollision(scene.b, first, second, &more.map, scene.matrices);
        QVERIFY(!log.sink->contains(QStringLiteral("could not find kdtree for vcg model!?")));
        QVERIFY(!more.lastFaces(scene.a).empty());
        handler.stopAnyGlobalCollisionTools();
    }

    void partsWithoutMatrixAreLeftOut()
    {
        // A zero matrix would put every vertex of the part at the origin, where the
        // moved cube has a corner: false contacts. The part is skipped instead.
        testsupport::CapturedLog log;
        TwoCubes scene;
        scene.matrices.erase(scene.b);
        for (int kind = 0; kind < 2; ++kind) {
            std::unique_ptr<CollisionHandler> handler(kind ? static_cast<CollisionHandler *>(new KDTreeHandlerThCPLIGL)
                                                           : new BruteForceHandler);
            Results results({scene.a, scene.b});
            handler->calculateCollision(scene.a, scene.first, scene.second, &results.map, scene.matrices);
            handler->stopAnyGlobalCollisionTools();
            QVERIFY(results.lastFaces(scene.a).empty());
            QVERIFY(results.lastFaces(scene.b).empty());
        }
        QVERIFY(log.sink->contains(QStringLiteral("left out")));
    }

    void treesAreRebuiltOnlyWhenAPartMoved()
    {
        ElementHandle moved = model(QStringLiteral("moved"), cube(3));
        ElementHandle p1 = model(QStringLiteral("p1"), cube(3, 1.0, 1.1));
        ElementHandle p2 = model(QStringLiteral("p2"), cube(3, 1.0, 3.0));
        GroupBindingMap first, second;
        bindEach({moved}, first, second);
        ElementSetPtr unit(new ElementSet{p1, p2});
        first[p1] = first[p2] = unit;
        second[p1] = second[p2] = unit;
        ElementMatrixMap matrices{{moved, Matrix::identity()}, {p1, Matrix::identity()}, {p2, Matrix::identity()}};
        KDTreeHandlerThCPLIGL handler;
        handler.setMethod(CollisionHandler::FaceMap);
        handler.calculateCollision(moved, first, second, nullptr, matrices);
        const int built = handler.buildsStarted();
        QCOMPARE(built, 2); // one tree per key of the unit
        handler.calculateCollision(moved, first, second, nullptr, matrices);
        QCOMPARE(handler.buildsStarted(), built);
        // Both parts move: each tree is rebuilt once and records both placements.
        matrices[p1] = translation(0, 0.5, 0);
        matrices[p2] = translation(0, 0.5, 0);
        handler.calculateCollision(moved, first, second, nullptr, matrices);
        QCOMPARE(handler.buildsStarted(), built + 2);
        handler.calculateCollision(moved, first, second, nullptr, matrices);
        QCOMPARE(handler.buildsStarted(), built + 2);
        QVERIFY(!handler.getModelFaceMap().empty());
        // The owner of a vertex of the part whose range ends last, and beyond every range.
        const CMeshO &last = &meshOf(p1).vert.back() > &meshOf(p2).vert.back() ? meshOf(p1) : meshOf(p2);
        const ElementHandle lastPart = &last == &meshOf(p1) ? p1 : p2;
        QCOMPARE(handler.findSceneElement(&last.vert.back()), lastPart);
        testsupport::CapturedLog log;
        QVERIFY(!handler.findSceneElement(last.vert.data() + last.vert.size()));
        QVERIFY(log.sink->contains(QStringLiteral("higher adress than any used model")));
    }

    void slices_data()
    {
        QTest::addColumn<unsigned>("n");
        QTest::addColumn<unsigned>("chunk");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1000 by 400") << 1000u << 400u << QStringLiteral("0-400 400-800 800-1000");
        QTest::newRow("900 by 400") << 900u << 400u << QStringLiteral("0-400 400-900");
        QTest::newRow("1000 by 1000") << 1000u << 1000u << QStringLiteral("0-1000");
        QTest::newRow("3 by 1") << 3u << 1u << QStringLiteral("0-1 1-2 2-3");
        QTest::newRow("no vertices") << 0u << 5u << QStringLiteral("0-0");
    }
    void slices()
    {
        QFETCH(unsigned, n);
        QFETCH(unsigned, chunk);
        QFETCH(QString, expected);
        QStringList parts;
        for (const auto &s : KDTreeHandlerThCPLIGL::slices(n, chunk))
            parts << QStringLiteral("%1-%2").arg(s.first).arg(s.second);
        QCOMPARE(parts.join(QLatin1Char(' ')), expected);
    }

    void distancesOfAPass()
    {
        // With d = 0.2, a partner vertex found first at 0.15 and then at 0.05 keeps 0.05
        // (whichever worker finds it first: the same distances on any number of threads);
        // a moved vertex close to several partner vertices keeps the smallest distance.
        CMeshO movedMesh = meshtest::build({0, 0, 0, 0.1, 0, 0, 5, 5, 5}, {0, 1, 2});
        CMeshO partnerMesh = meshtest::build({0.15, 0, 0, 9, 9, 9, 9, 8, 9}, {0, 1, 2});
        ElementHandle moved = model(QStringLiteral("moved"), movedMesh);
        ElementHandle partner = model(QStringLiteral("partner"), partnerMesh);
        GroupBindingMap first, second;
        bindEach({moved, partner}, first, second);
        KDTreeHandlerThCPLIGL handler;
        Results results({moved, partner});
        handler.calculateCollision(moved, first, second, &results.map,
                                   {{moved, Matrix::identity()}, {partner, Matrix::identity()}});
        handler.stopAnyGlobalCollisionTools();
        const DistanceField field = handler.getDistanceFieldCopy();
        QVERIFY(std::abs(field.at(&meshOf(partner).vert[0]) - 0.05) < 1e-12);
        QVERIFY(std::abs(field.at(&meshOf(moved).vert[1]) - 0.05) < 1e-12);
        // The groups carry the distances.
        CollisionGroup *g = results.of(partner)->getCollisionGroupTimeT(0)->front();
        QCOMPARE(g->getDistanceField()->at(&meshOf(partner).vert[0]), field.at(&meshOf(partner).vert[0]));
    }
};

QTEST_MAIN(TestCollisionHandler)
#include "tst_collisionhandler.moc"
