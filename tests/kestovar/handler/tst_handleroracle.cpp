/*
 * Runs the kd-tree handler and the brute-force handler over the same small mesh pairs and compares
 * what they report. A data row picks the fixture, the two placements, the distance and whether
 * contact is expected. The distance travels through the shared project settings, so it is written
 * before a handler is constructed. Faces and groups are compared with the brute-force results,
 * while near vertices are compared with a separate double loop in this file. Further passes check
 * the face map and the first-contact answer, neither of which may need a group store.
 */
#include "kestovar/CollisionTestSupport.h"

#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "harrowby/ProjectSettings.h"

#include <QtTest>

#include <functional>

// The brute-force handler is the reference: on small fixtures the kd-tree handler must
// find the same colliding faces (method 0 groups, method 1 face map) and the same
// colliding vertices (its distance field) at every placement and distance.

using namespace collisiontest;
using qel::collision::CollisionHandler;
using qel::collision::handler::bruteforce::BruteForceHandler;
using qel::collision::handler::kdtree::KDTreeHandlerThCPLIGL;

namespace {

using Fixture = std::function<std::pair<CMeshO, CMeshO>()>;

// Places both vertices in world space and compares with a strict less-than, so a vertex at exactly
// d is not close. Deleted vertices are skipped on both sides. The result holds indices into mine,
// which lets it be compared with sets gathered from a handler's vertex pointers.
std::set<size_t> closeVertices(const CMeshO &mine, const Matrix &mMine, const CMeshO &other, const Matrix &mOther, double d)
{
    std::set<size_t> out;
    for (const CVertexO &v : mine.vert) {
        if (v.IsD())
            continue;
        const auto p = mMine * qel::math::Vector<double, 4>(v.P()[0], v.P()[1], v.P()[2], 1.0);
        for (const CVertexO &w : other.vert) {
            if (w.IsD())
                continue;
            const auto q = mOther * qel::math::Vector<double, 4>(w.P()[0], w.P()[1], w.P()[2], 1.0);
            const double dist = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
            if (dist < d) {
                out.insert(mine.index(v));
                // One near partner is enough for membership, so the scan stops here; the distance
                // found need not be the smallest.
                break;
            }
        }
    }
    return out;
}

// calculateCollision takes no distance argument, so this shared setting is how a test row's value
// reaches the handlers. Call it before constructing them.
void setDistance(double d)
{
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), d);
}

} // namespace

class TestHandlerOracle : public QObject
{
    Q_OBJECT
private slots:
    // The setting outlives each row, so the last row's distance would otherwise stay in the shared
    // settings.
    void cleanupTestCase() { setDistance(0.2); }

    void kdTreeEqualsBruteForce_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<Matrix>("moved");
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("contact");
        // Fixture 0: two unit cubes, the partner 0.1 beyond the first's x = 1 side.
        const Matrix id = Matrix::identity();
        QTest::newRow("cubes, gap 0.1, d 0.2") << 0 << id << id << 0.2 << true;
        QTest::newRow("cubes, gap 0.1, d 0.05") << 0 << id << id << 0.05 << false;
        // The gap is 1.25 - 1 = 0.25, and these values are exact in binary, so the row tests the
        // strict comparison itself and not rounding: 0.25 < 0.25 is false.
        QTest::newRow("cubes, gap exactly d") << 3 << id << id << 0.25 << false;
        QTest::newRow("cubes, interpenetrating") << 0 << translation(0.5, 0.1, 0) << id << 0.2 << true;
        // Turns the partner about the line x = 1.1, y = 0. Its near side swings inwards: the point
        // (1.1, 1) lands at about x = 0.80, y = 0.96, inside the moved cube.
        QTest::newRow("cubes, turned partner") << 0 << id << (translation(1.1, 0, 0) * rotationZ(0.3) * translation(-1.1, 0, 0)) << 0.3 << true;
        QTest::newRow("cubes, moved away") << 0 << translation(-3, 0, 0) << id << 0.5 << false;
        // Fixture 1: two jaw patches whose cusps graze.
        QTest::newRow("jaws grazing") << 1 << id << id << 0.2 << true;
        QTest::newRow("jaws, small d") << 1 << id << id << 0.08 << true;
        QTest::newRow("jaws shifted") << 1 << translation(0.13, -0.07, 0.02) << id << 0.15 << true;
        QTest::newRow("jaws turned") << 1 << rotationZ(0.05) << translation(0, 0, 0.05) << 0.2 << true;
        // Fixture 2: a non-manifold piece with a deleted vertex sitting on the partner.
        QTest::newRow("non-manifold piece") << 2 << id << translation(0, 0, 0.1) << 0.2 << true;
        QTest::newRow("non-manifold piece, deleted vertex only") << 2 << id << translation(0, 0, 0.35) << 0.1 << false;
    }

    // Both handlers get identical bindings and matrices but separate result stores, so neither can
    // see the other's groups. QCOMPARE and QVERIFY return from the function on failure, so later
    // checks may rely on earlier ones.
    void kdTreeEqualsBruteForce()
    {
        QFETCH(int, fixture);
        QFETCH(Matrix, moved);
        QFETCH(Matrix, partner);
        QFETCH(double, distance);
        QFETCH(bool, contact);
        setDistance(distance);

        CMeshO a, b;
        switch (fixture) {
        case 0:
            a = cube(6);
            b = cube(6, 1.0, 1.1);
            break;
        case 1:
            a = jawPatch(24, 0.0, 1.0, 0.0);
            b = jawPatch(24, 0.32, -1.0, 0.4);
            break;
        case 3:
            a = cube(6);
            b = cube(6, 1.0, 1.25);
            break;
        default:
            a = nonManifoldPiece();
            b = jawPatch(20, 0.0, 0.0, 0.0); // flat, a vertex every 0.1
            break;
        }
        ElementHandle movedModel = model(QStringLiteral("moved"), a);
        ElementHandle partnerModel = model(QStringLiteral("partner"), b);
        GroupBindingMap first, second;
        bindEach({movedModel, partnerModel}, first, second);
        ElementMatrixMap matrices{{movedModel, moved}, {partnerModel, partner}};

        BruteForceHandler oracle;
        Results expected({movedModel, partnerModel});
        oracle.calculateCollision(movedModel, first, second, &expected.map, matrices);

        // Method 0: groups through the group workers.
        KDTreeHandlerThCPLIGL kd;
        Results found({movedModel, partnerModel});
        kd.calculateCollision(movedModel, first, second, &found.map, matrices);
        // The groups come from workers, so the store is read only after this call.
        kd.stopAnyGlobalCollisionTools();
        for (const ElementHandle &m : {movedModel, partnerModel}) {
            QCOMPARE(found.of(m)->getCollisionTimes(), size_t(1));
            QCOMPARE(found.lastFaces(m), expected.lastFaces(m));
            QCOMPARE(found.of(m)->getCollisionGroupTimeT(0)->size(), expected.of(m)->getCollisionGroupTimeT(0)->size());
        }
        // Two handlers that both found nothing would agree with each other; the expected value
        // from the table catches that case.
        QCOMPARE(!expected.lastFaces(movedModel).empty(), contact);

        // The distance field holds exactly the vertices within d of the other model.
        std::set<size_t> movedClose, partnerClose;
        for (const auto &entry : kd.getDistanceFieldCopy()) {
            QVERIFY(entry.second < distance);
            // The field mixes vertices of both models, and an index has meaning only in the mesh
            // that owns the vertex, so entries are sorted by owner first.
            if (entry.first->owner() == movedModel.get())
                movedClose.insert(meshOf(movedModel).index(entry.first));
            else
                partnerClose.insert(meshOf(partnerModel).index(entry.first));
        }
        QCOMPARE(movedClose, closeVertices(meshOf(movedModel), moved, meshOf(partnerModel), partner, distance));
        QCOMPARE(partnerClose, closeVertices(meshOf(partnerModel), partner, meshOf(movedModel), moved, distance));

        // Method 1: the same faces in the model face map, no groups touched.
        KDTreeHandlerThCPLIGL faces;
        faces.setMethod(CollisionHandler::FaceMap);
        Results untouched({movedModel, partnerModel});
        faces.calculateCollision(movedModel, first, second, &untouched.map, matrices);
        for (const ElementHandle &m : {movedModel, partnerModel}) {
            const auto found = faces.getModelFaceMap().find(m.get());
            // A model without colliding faces may have no entry in the map; that counts as an
            // empty set, equal to the oracle's empty last step.
            const std::set<size_t> got =
                found == faces.getModelFaceMap().end() ? std::set<size_t>() : indicesOf(meshOf(m), found->second);
            QCOMPARE(got, expected.lastFaces(m));
            QCOMPARE(untouched.of(m)->getCollisionTimes(), size_t(0));
        }

        // Every mark set during the passes is cleared again.
        for (const ElementHandle &m : {movedModel, partnerModel})
            for (const CVertexO &v : meshOf(m).vert)
                QVERIFY(!v.testFlag(qel::scene::MeshElementFlags::SELECTED));
    }

    void firstContact_data()
    {
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("collision");
        QTest::newRow("interpenetrating") << translation(-0.5, 0.05, 0.05) << 0.2 << true;
        // The cubes are 0.1 apart, which is below d = 0.2, yet the answer is no: this method asks
        // whether faces meet, not whether vertices are near.
        QTest::newRow("close, faces apart") << Matrix::identity() << 0.2 << false;
        QTest::newRow("farther than d") << translation(1, 0, 0) << 0.2 << false;
    }
    void firstContact()
    {
        QFETCH(Matrix, partner);
        QFETCH(double, distance);
        QFETCH(bool, collision);
        setDistance(distance);
        ElementHandle a = model(QStringLiteral("a"), cube(4));
        ElementHandle b = model(QStringLiteral("b"), cube(4, 1.0, 1.1));
        GroupBindingMap first, second;
        bindEach({a, b}, first, second);
        KDTreeHandlerThCPLIGL kd;
        kd.setMethod(CollisionHandler::FirstContact);
        // No result store is passed, since the answer is read from isCollision alone.
        kd.calculateCollision(a, first, second, nullptr, ElementMatrixMap{{a, Matrix::identity()}, {b, partner}});
        QCOMPARE(kd.isCollision(), collision);
    }
};

QTEST_MAIN(TestHandlerOracle)
#include "tst_handleroracle.moc"
