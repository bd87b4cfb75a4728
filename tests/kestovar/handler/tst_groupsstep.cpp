#include "kestovar/CollisionTestSupport.h"

#include "kestovar/PassTeam.h"
#include "kestovar/handler/GroupsStep.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <thread>
#include <tuple>

using namespace collisiontest;
using qel::collision::OrderedDistances;
using qel::collision::PassTeam;

namespace {

/// A group as the comparison sees it: id, name, faces and distances by index, and its
/// precursors by place in the previous step.
using Shot = std::tuple<long, QString, std::set<size_t>, std::vector<int>, std::map<size_t, double>>;

std::vector<Shot> shotOf(CollisionGroups &store, const CMeshO &mesh)
{
    std::vector<Shot> out;
    const size_t t = store.getCollisionTimes() - 1;
    const CollisionGroups::GroupList *before = t > 0 ? store.getCollisionGroupTimeT(t - 1) : nullptr;
    for (const CollisionGroup *g : *store.getCollisionGroupTimeT(t)) {
        Shot shot;
        std::get<0>(shot) = g->getID();
        std::get<1>(shot) = g->getName();
        for (const CFaceO *f : g->getFaces())
            std::get<2>(shot).insert(mesh.index(f));
        for (const CollisionGroup *p : g->getPreCursors())
            std::get<3>(shot).push_back(
                before ? int(std::distance(before->begin(), std::find(before->begin(), before->end(), p))) : -1);
        std::sort(std::get<3>(shot).begin(), std::get<3>(shot).end());
        for (const auto &entry : *g->getDistanceField())
            std::get<4>(shot)[mesh.index(entry.first)] = entry.second;
        out.push_back(std::move(shot));
    }
    return out;
}

} // namespace

class TestGroupsStep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CollisionGroups::setEnableCalculatePredecessors(true); }

    /// A pass's closing on the lead of a pass team whose helpers serve (the groups of two
    /// models built side by side, the distances looked up in runs) gives the groups,
    /// precursors and distances of the closing on one thread, over steps that continue
    /// groups; sizes below the sizes from which the closing leaves one thread without a
    /// team (offered faces, faces of the distance runs) and above them, where a model's
    /// own faces are cut into ranges as well. With helpers serving, even the small
    /// closings hand batches to them.
    void teamClosingEqualsOneThread_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("helpers");
        QTest::addColumn<int>("threads");
        // 2 side² faces a model, about a third of them offered, each twice.
        QTest::newRow("side 16, 3 helpers") << 16 << 3 << 4;
        QTest::newRow("side 36, 3 helpers") << 36 << 3 << 4;
        QTest::newRow("side 64, 1 helper") << 64 << 1 << 2;
        QTest::newRow("side 64, 3 helpers") << 64 << 3 << 4;
        QTest::newRow("side 110, 3 helpers") << 110 << 3 << 4;
        QTest::newRow("side 110, 2 helpers of 8 threads") << 110 << 2 << 8;
    }
    void teamClosingEqualsOneThread()
    {
        QFETCH(int, side);
        QFETCH(int, helpers);
        QFETCH(int, threads);
        ElementHandle models[2] = {model(QStringLiteral("a"), jawPatch(side, 0.0, 1.0, 0.3)),
                                   model(QStringLiteral("b"), jawPatch(side, 0.0, -1.0, 0.1))};
        CollisionGroups alone[2] = {CollisionGroups(nullptr), CollisionGroups(nullptr)};
        CollisionGroups teamed[2] = {CollisionGroups(nullptr), CollisionGroups(nullptr)};
        CollisionGroupsMap byOne, byTeam;
        for (int m = 0; m < 2; ++m) {
            byOne[models[m].get()] = &alone[m];
            byTeam[models[m].get()] = &teamed[m];
        }
        std::mt19937 random{unsigned(side)};
        size_t offeredFaces = 0;
        for (int step = 0; step < 3; ++step) {
            OrderedDistances field;
            std::vector<const CFaceO *> chosen[2];
            for (int m = 0; m < 2; ++m) {
                // The faces around the cusps, wider at every step (groups continue and
                // join), a few left out.
                const CMeshO &mesh = meshOf(models[m]);
                const double sign = m == 0 ? 1.0 : -1.0;
                for (const CFaceO &f : mesh.face)
                    if (sign * f.cV(0)->cP()[2] > 0.06 - 0.02 * step && random() % 10 != 0)
                        chosen[m].push_back(&f);
                for (size_t i = size_t(step); i < mesh.vert.size(); i += 3)
                    field.emplace_back(&mesh.vert[i], 0.001 * double(i + 7 * size_t(step)));
            }
            std::sort(field.begin(), field.end());
            offeredFaces = chosen[0].size() + chosen[1].size();
            for (CollisionGroupsMap *map : {&byOne, &byTeam})
                for (int m = 0; m < 2; ++m) {
                    CollisionGroups *store = (*map)[models[m].get()];
                    store->startNewCollisionForTimeT();
                    // Two offers of each face, in two halves: runs to merge as after two workers.
                    std::vector<const CFaceO *> twice = chosen[m];
                    twice.insert(twice.end(), chosen[m].begin(), chosen[m].end());
                    std::shuffle(twice.begin(), twice.end(), random);
                    const long half = long(twice.size() / 2);
                    store->offerFaces({twice.begin(), twice.begin() + half});
                    store->offerFaces({twice.begin() + half, twice.end()});
                }
            qel::collision::finishGroupsStep(&byOne, 1);
            qel::collision::applyDistanceField(&byOne, field, 1);

            PassTeam team;
            std::vector<std::thread> serving;
            for (int h = 0; h < helpers; ++h)
                serving.emplace_back([&team]() { team.serve(); });
            QTRY_COMPARE(team.serving(), helpers);
            {
                PassTeam::Lead lead(team);
                qel::collision::finishGroupsStep(&byTeam, threads);
                qel::collision::applyDistanceField(&byTeam, field, threads);
            }
            for (std::thread &t : serving)
                t.join();
            // The store's step, its groups' faces and distances, and a batch per part.
            QVERIFY(team.handedBatches() >= 3);

            for (int m = 0; m < 2; ++m) {
                QCOMPARE(teamed[m].getCollisionTimes(), size_t(step + 1));
                const std::vector<Shot> expected = shotOf(alone[m], meshOf(models[m]));
                QVERIFY(expected.size() > 1);
                QVERIFY(shotOf(teamed[m], meshOf(models[m])) == expected);
            }
        }
        QCOMPARE(teamed[0].getGroupNameCounter(), alone[0].getGroupNameCounter());
        // The table's last rows cross the sizes from which a model's faces go in ranges.
        if (side >= 90)
            QVERIFY(offeredFaces / 2 > CollisionGroups::BuildRangeFaces);
        if (side <= 36)
            QVERIFY(offeredFaces < CollisionGroups::BuildRangeFaces);
    }
};

QTEST_MAIN(TestGroupsStep)
#include "tst_groupsstep.moc"
