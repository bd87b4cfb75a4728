#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshRegion.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

#include <numeric>

using namespace qel::scene;
using namespace meshtest;
using mesh::FaceRegions;

Q_DECLARE_METATYPE(std::vector<unsigned int>)

namespace {

using Indices = std::vector<unsigned int>;

/// The faces of the cells in columns [x0, x1) of every row of a grid w wide.
Indices columns(int w, int h, int x0, int x1)
{
    Indices out;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
            out.push_back(unsigned(2 * (y * w + x)));
            out.push_back(unsigned(2 * (y * w + x) + 1));
        }
    std::sort(out.begin(), out.end());
    return out;
}

Indices all(const CMeshO &m)
{
    Indices out(m.face.size());
    std::iota(out.begin(), out.end(), 0u);
    return out;
}

enum Topology { FaceFace, CornersOnly };

} // namespace

class TestMeshRegion : public QObject
{
    Q_OBJECT

private slots:
    void regions_data()
    {
        QTest::addColumn<int>("topology");
        QTest::addColumn<Indices>("candidates");
        QTest::addColumn<unsigned int>("start");
        QTest::addColumn<Indices>("region");
        QTest::addColumn<int>("regionCount");

        // A 6 x 3 grid; columns 0-1 and 4-5 are candidates, column 2-3 is not.
        Indices twoBlocks = columns(6, 3, 0, 2);
        const Indices right = columns(6, 3, 4, 6);
        twoBlocks.insert(twoBlocks.end(), right.begin(), right.end());
        for (int topology : {FaceFace, CornersOnly}) {
            const char *t = topology == FaceFace ? "ff" : "corners";
            QTest::addRow("%s: left block", t) << topology << twoBlocks << 0u << columns(6, 3, 0, 2) << 2;
            QTest::addRow("%s: right block", t) << topology << twoBlocks << 9u << right << 2;
            QTest::addRow("%s: start no candidate", t) << topology << twoBlocks << 4u << Indices() << 2;
            QTest::addRow("%s: start outside the mesh", t) << topology << twoBlocks << 999u << Indices() << 2;
            QTest::addRow("%s: unordered, repeated and outside candidates", t)
                << topology << Indices{3, 1, 0, 1, 2, 777, 3} << 2u << Indices{0, 1, 2, 3} << 1;
            // Cells (0,0) and (1,1) meet only in a corner: two regions.
            QTest::addRow("%s: a shared corner does not join", t)
                << topology << Indices{0, 1, 14, 15} << 0u << Indices{0, 1} << 2;
        }
    }

    void regions()
    {
        QFETCH(int, topology);
        QFETCH(Indices, candidates);
        QFETCH(unsigned int, start);
        QFETCH(Indices, region);
        QFETCH(int, regionCount);

        CMeshO m = grid(6, 3);
        if (topology == FaceFace)
            mesh::updateFaceFaceTopology(m);
        QCOMPARE(m.hasFFAdjacency(), topology == FaceFace);
        QVERIFY(!m.hasVFAdjacency());
        const FaceRegions regions(m, candidates);
        QCOMPARE(regions.regionOf(start), region);
        QCOMPARE(int(regions.regionCount()), regionCount);
    }

    void deletedFacesSplitRegions()
    {
        // Deleting the faces of column 2 splits a fully selected 5 x 2 grid in two.
        for (bool withFF : {true, false}) {
            CMeshO m = grid(5, 2);
            if (withFF)
                mesh::updateFaceFaceTopology(m);
            for (unsigned int f : columns(5, 2, 2, 3))
                m.deleteFace(m.face[f]);
            const FaceRegions regions(m, all(m));
            QCOMPARE(regions.regionOf(0), columns(5, 2, 0, 2));
            QCOMPARE(regions.regionOf(9), columns(5, 2, 3, 5));
            QVERIFY(!regions.isCandidate(4));
            QCOMPARE(regions.regionCount(), std::size_t(2));
        }
    }

    void nonManifoldFanIsOneRegion()
    {
        for (bool withFF : {true, false}) {
            CMeshO m = nonManifoldFan();
            if (withFF)
                mesh::updateFaceFaceTopology(m);
            const FaceRegions regions(m, all(m));
            QCOMPARE(regions.regionOf(2), (Indices{0, 1, 2}));
        }
    }

    void brokenAdjacencyEndsAndIsIgnored()
    {
        // Links in a circle, into another mesh's faces and to a face of another region:
        // the walk must end and only links into this mesh's candidates may join faces.
        CMeshO m = grid(4, 1);
        CMeshO other = grid(2, 1);
        mesh::updateFaceFaceTopology(m);
        // Faces 0..7; candidates 0, 1 (cell 0) and 4, 5, 6, 7 (cells 2 and 3).
        m.face[0].SetFF(0, &m.face[1], 0);
        m.face[1].SetFF(0, &m.face[0], 0);
        m.face[1].SetFF(1, &m.face[1], 1);             // a link to itself
        m.face[1].SetFF(2, &other.face[3], 0);         // into another mesh
        m.face[4].SetFF(0, &m.face[5], 0);
        m.face[5].SetFF(0, &m.face[4], 0);             // a two-face circle
        m.face[6].SetFF(1, &m.face[2], 1);             // to a face that is no candidate
        const Indices candidates{0, 1, 4, 5, 6, 7};
        const FaceRegions regions(m, candidates);
        QCOMPARE(regions.regionOf(0), (Indices{0, 1}));
        QCOMPARE(regions.regionOf(7), (Indices{4, 5, 6, 7}));
        QVERIFY(!regions.isCandidate(2));
    }

    void nearestFace_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<unsigned int>("face");
        // 3 x 1 grid: cell x holds faces 2x (below the diagonal) and 2x + 1 (above it).
        QTest::newRow("above the lower face of cell 1") << 1.8 << 0.2 << 2.0 << 2u;
        QTest::newRow("above the upper face of cell 2") << 2.2 << 0.8 << -1.0 << 5u;
        QTest::newRow("beside the grid") << 10.0 << 0.1 << 0.0 << 4u;
        QTest::newRow("below the grid, near a corner") << -3.0 << -3.0 << 0.0 << 0u;
    }

    void nearestFace()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);
        QFETCH(unsigned int, face);
        const CMeshO m = grid(3, 1);
        QCOMPARE(mesh::nearestFace(m, Point3d(x, y, z)), face);
    }

    void nearestFaceSkipsDeletedAndEmpty()
    {
        CMeshO m = grid(3, 1);
        m.deleteFace(m.face[2]);
        // Face 5 shares the edge x = 2 with the deleted face, 0.2 away.
        QCOMPARE(mesh::nearestFace(m, Point3d(1.8, 0.2, 0.0)), 5u);
        QCOMPARE(mesh::nearestFace(CMeshO(), Point3d(0, 0, 0)), FaceRegions::None);
    }
};

QTEST_APPLESS_MAIN(TestMeshRegion)
#include "tst_meshRegion.moc"
