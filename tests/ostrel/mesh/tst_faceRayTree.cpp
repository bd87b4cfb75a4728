/*
 * Checks that picking a face with a ray through the face hierarchy gives the same answer as trying
 * every face in turn. A bumpy grid with a few deleted faces is wrapped in a scene model, and each
 * ray goes through both searches, whose results land in two Pick values that are then compared.
 * The tree is also built directly on a mesh to count its faces, and a ray that passes the grid
 * must leave the face pointer null.
 */
#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/FaceRayTree.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/scene/Scene.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace qel::scene;

namespace {

/// A bumpy grid of side x side quads (two triangles each), with a few deleted faces.
MeshModel *grid(int side)
{
    auto *model = new MeshModel();
    CMeshO &m = model->m_LoadedMesh;
    m.addVertices(std::size_t((side + 1) * (side + 1)));
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            m.vert[std::size_t(y * (side + 1) + x)].P() =
                Point3d(x, y, 0.3 * std::sin(x * 0.7) * std::cos(y * 0.5));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // a is the cell's corner at (x, y) and d the one a row further, so d + 1 lies
            // diagonally opposite a. With side 20 the first cell has a = 0 and d = 21 and gives
            // faces (0, 1, 22) and (0, 22, 21).
            const std::size_t a = std::size_t(y * (side + 1) + x), d = a + std::size_t(side + 1);
            m.addFace(a, a + 1, d + 1);
            m.addFace(a, d + 1, d);
        }
    // The step is odd, so the deletions alternate between the second and the first triangle of a
    // cell: 5, 102, 199 and so on.
    for (std::size_t i = 5; i < m.face.size(); i += 97)
        m.face[i].SetD();
    mesh::updateBoundingBox(m);
    model->m_Loading = false;
    return model;
}

struct Pick
{
    bool hit = false;
    const CFaceO *face = nullptr;
    Point3d point;
    double distance = 0.0;
};

Pick pickEvery(SceneVCGModel &model, const Line3d &ray, bool snap)
{
    Pick p;
    p.hit = model.intersectEveryFace(ray, &p.face, p.point, p.distance, snap);
    return p;
}

Pick pickTree(SceneVCGModel &model, const Line3d &ray, bool snap)
{
    Pick p;
    p.hit = model.intersect(ray, &p.face, p.point, p.distance, snap);
    return p;
}

} // namespace

/// Picking through the face hierarchy gives what testing every face gives.
class TestFaceRayTree : public QObject
{
    Q_OBJECT

private slots:
    void everyLiveFaceIsInTheTree()
    {
        std::unique_ptr<MeshModel> model(grid(20));
        const mesh::FaceRayTree tree(model->m_LoadedMesh);
        // Of the 800 faces of a 20 x 20 grid nine are deleted (5, 102, up to 781), which leaves
        // 791.
        std::size_t live = 0;
        for (const CFaceO &f : model->m_LoadedMesh.face)
            live += f.IsD() ? 0 : 1;
        QCOMPARE(tree.faceCount(), live);
    }

    void hierarchyAndFullTestAgree_data()
    {
        QTest::addColumn<bool>("turned");
        QTest::addColumn<bool>("snap");
        QTest::newRow("in place") << false << false;
        QTest::newRow("turned and moved") << true << false;
        QTest::newRow("turned, snapped to corners") << true << true;
    }
    void hierarchyAndFullTestAgree()
    {
        QFETCH(bool, turned);
        QFETCH(bool, snap);
        qel::util::VyrPointer<Scene> scene = new Scene();
        auto *model = new SceneVCGModel(grid(40), "Grid");
        scene->addElement(model);
        if (turned) {
            model->rotate(0.3, 0.5, 0.8, 0.7);
            model->translate(12.0, -7.0, 3.0);
        }
        const SceneElement::Matrix m = model->getCompleteTransformMatrix();
        QRandomGenerator random(11);
        int hits = 0;
        for (int i = 0; i < 300; ++i) {
            // Rays from above through random grid points, some on shared edges and corners.
            double u = random.bounded(40.0), v = random.bounded(40.0);
            // A start over a grid corner gives ties: with i a multiple of 15 the ray is vertical
            // in grid space and meets the corner itself, otherwise it slants along x and meets an
            // edge. Both searches must settle such a tie on the same face.
            if (i % 3 == 0) {
                u = std::floor(u);
                v = std::floor(v);
            }
            // Both points are in the grid's own coordinates, on either side of a surface that
            // stays within 0.3 of z = 0; w = 1 makes the matrix apply the translation too.
            const SceneElement::Vector4 a = m * SceneElement::Vector4(u, v, 5.0, 1.0);
            const SceneElement::Vector4 b = m * SceneElement::Vector4(u + 0.01 * (i % 5), v, -5.0, 1.0);
            const Line3d ray(Point3d(a[0], a[1], a[2]), Point3d(b[0], b[1], b[2]));
            const Pick every = pickEvery(*model, ray, snap);
            const Pick tree = pickTree(*model, ray, snap);
            QCOMPARE(tree.hit, every.hit);
            QCOMPARE(tree.face, every.face);
            if (every.hit) {
                ++hits;
                QCOMPARE(tree.distance, every.distance);
                QCOMPARE(tree.point[0], every.point[0]);
                QCOMPARE(tree.point[2], every.point[2]);
            }
        }
        // Without this the comparison would also pass if both searches missed throughout.
        QVERIFY(hits > 200);
    }

    void rayPastTheMeshHitsNothing()
    {
        qel::util::VyrPointer<Scene> scene = new Scene();
        auto *model = new SceneVCGModel(grid(10), "Grid");
        scene->addElement(model);
        const CFaceO *face = nullptr;
        Point3d point;
        double distance = 0.0;
        const Line3d away(Point3d(-50, -50, 10), Point3d(-60, -50, 10));
        QVERIFY(!model->intersect(away, &face, point, distance, false));
        QVERIFY(face == nullptr);
    }
};

QTEST_MAIN(TestFaceRayTree)
#include "tst_faceRayTree.moc"
