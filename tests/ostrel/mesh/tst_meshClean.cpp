/*
 * Tests the removal of duplicate and unreferenced vertices, the compaction that follows, and the
 * pointers that tie a mesh's elements together. Removal only marks slots as deleted and lowers the
 * live counts; compaction then closes the gaps and returns a map from old to new index. Faces
 * refer to vertices and to each other by address, so the later tests check that compacting,
 * growing, copying and moving a mesh redirect those addresses. Small meshes come from the shared
 * fixtures, and corners are read back as indices to be compared.
 */
#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

#include <limits>

using namespace qel::scene;
using namespace meshtest;

class TestMeshClean : public QObject
{
    Q_OBJECT

private slots:
    void cleaning_data();
    void cleaning();
    void deletedSlotsAreIgnored();
    void compactionRemapsIndices();
    void compactionMovesOptionalFaceData();
    void growingRepointsFaces();
    void copyPointsIntoTheCopy();
};

void TestMeshClean::cleaning_data()
{
    // Coordinates come three to a vertex and corners three to a face; the two counts are what each
    // removal step must return, and the last two columns describe the mesh once the gaps are
    // closed.
    QTest::addColumn<QVector<double>>("xyz");
    QTest::addColumn<QVector<int>>("corners");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("unreferenced");
    QTest::addColumn<QVector<int>>("cornersAfterCompaction");
    QTest::addColumn<int>("verticesAfter");

    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("clean tetrahedron stays as it is")
        << QVector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}
        << QVector<int>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3} << 0 << 0
        << QVector<int>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3} << 4;
    // Vertices 3 and 5 repeat 2 and 0, so the second face goes from (3, 4, 5) to (2, 4, 0);
    // compaction then moves vertex 4 to slot 3, giving (2, 3, 0).
    QTest::newRow("triangle soup of a quad is welded to the lowest index")
        << QVector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, /**/ 1, 1, 0, 0, 1, 0, 0, 0, 0}
        << QVector<int>{0, 1, 2, 3, 4, 5} << 2 << 0 << QVector<int>{0, 1, 2, 2, 3, 0} << 4;
    // Vertex 2 repeats vertex 1, which turns the first face into (0, 1, 1) and removes it; the
    // second survives as (0, 1, 2) once vertex 3 has moved down.
    QTest::newRow("welding that collapses a face deletes the face")
        << QVector<double>{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}
        << QVector<int>{0, 1, 2, 0, 1, 3} << 1 << 0 << QVector<int>{0, 1, 2} << 3;
    QTest::newRow("unreferenced vertex in the middle is dropped")
        << QVector<double>{0, 0, 0, 5, 5, 5, 1, 0, 0, 0, 1, 0}
        << QVector<int>{0, 2, 3} << 0 << 1 << QVector<int>{0, 1, 2} << 3;
    // Three faces share the edge 0-1.
    QTest::newRow("non-manifold fan is kept face for face")
        << QVector<double>{0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1}
        << QVector<int>{0, 1, 2, 1, 0, 3, 0, 1, 4} << 0 << 0
        << QVector<int>{0, 1, 2, 1, 0, 3, 0, 1, 4} << 5;
    QTest::newRow("repeated and flipped faces are kept")
        << QVector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}
        << QVector<int>{0, 1, 2, 0, 1, 2, 0, 2, 1} << 0 << 0
        << QVector<int>{0, 1, 2, 0, 1, 2, 0, 2, 1} << 3;
    QTest::newRow("zero-area face with distinct corners is kept")
        << QVector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0}
        << QVector<int>{0, 1, 2} << 0 << 0 << QVector<int>{0, 1, 2} << 3;
    // The two zeros compare equal but differ in their bits, so a comparison by bit pattern would
    // keep vertex 3 apart.
    QTest::newRow("minus zero and zero are one position")
        << QVector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0, -0.0, -0.0}
        << QVector<int>{0, 1, 2, 3, 2, 1} << 1 << 0 << QVector<int>{0, 1, 2, 0, 2, 1} << 3;
    // Vertices 0 and 2 hold the same values, yet NaN equals nothing, so both stay. Vertex 3 still
    // has to be found as a repeat of vertex 1 with a NaN vertex between them.
    QTest::newRow("NaN positions are never merged and do not derail the sort")
        << QVector<double>{nan, 0, 0, 1, 0, 0, nan, 0, 0, 1, 0, 0, 0, 1, 0}
        << QVector<int>{0, 1, 4, 2, 3, 4} << 1 << 0 << QVector<int>{0, 1, 3, 2, 1, 3} << 4;
    // The order of the steps decides the counts: the second vertex goes as a duplicate of the
    // first, and only then are the two that remain counted as unreferenced.
    QTest::newRow("vertices without faces all go")
        << QVector<double>{0, 0, 0, 0, 0, 0, 1, 1, 1} << QVector<int>{} << 1 << 2
        << QVector<int>{} << 0;
}

void TestMeshClean::cleaning()
{
    QFETCH(QVector<double>, xyz);
    QFETCH(QVector<int>, corners);
    QFETCH(int, duplicates);
    QFETCH(int, unreferenced);
    QFETCH(QVector<int>, cornersAfterCompaction);
    QFETCH(int, verticesAfter);

    CMeshO m = build(xyz, corners);
    QCOMPARE(mesh::removeDuplicateVertices(m, true), duplicates);
    QCOMPARE(mesh::removeUnreferencedVertices(m), unreferenced);
    // The live count drops at removal, while the slots stay in the array until it is compacted.
    QCOMPARE(m.vn, int(xyz.size() / 3) - duplicates - unreferenced);
    mesh::compactVertices(m);
    mesh::compactFaces(m);
    QCOMPARE(int(m.vert.size()), verticesAfter);
    QCOMPARE(m.vn, verticesAfter);
    QCOMPARE(m.fn, int(m.face.size()));
    QCOMPARE(cornerIndices(m), cornersAfterCompaction);
    // The borrowed "referenced" bit was given back and cleared again.
    QCOMPARE(CVertexO::LastBitFlag(), int(CVertexO::USERBIT_BASE));
    for (const CVertexO &v : m.vert)
        QCOMPARE(v.Flags() & ~0x1FFu, 0u);
}

void TestMeshClean::deletedSlotsAreIgnored()
{
    // Vertex 3 duplicates vertex 0 but is already deleted: it is neither counted again
    // nor used as a merge target, and the deleted face on it is left alone.
    CMeshO m = build({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
                     {0, 1, 2, 3, 1, 4});
    m.deleteVertex(m.vert[3]);
    m.deleteFace(m.face[1]);
    // The one duplicate is vertex 4, which repeats vertex 2; the live vertices left are 0, 1 and
    // 2, all used by the first face.
    QCOMPARE(mesh::removeDuplicateVertices(m, true), 1);
    QVERIFY(m.vert[4].IsD());
    QCOMPARE(m.face[1].V(0), &m.vert[3]);
    QCOMPARE(mesh::removeUnreferencedVertices(m), 0);
    QCOMPARE(m.vn, 3);
    QCOMPARE(m.fn, 1);
}

void TestMeshClean::compactionRemapsIndices()
{
    CMeshO m = build({0, 0, 0, 9, 9, 9, 1, 0, 0, 8, 8, 8, 0, 1, 0, 1, 1, 0},
                     {0, 2, 4, 1, 3, 5, 2, 5, 4});
    m.deleteVertex(m.vert[1]);
    m.deleteVertex(m.vert[3]);
    m.deleteFace(m.face[1]);
    // Links between faces are built before compaction so that there are addresses to be remapped.
    // The second face is already deleted by then and gets no part in them.
    mesh::updateFaceFaceTopology(m);
    const auto vmap = mesh::compactVertices(m);
    // Survivors keep their order and close up: 0, 2, 4 and 5 become 0, 1, 2 and 3.
    const std::vector<std::size_t> expectedV{0, CMeshO::REMOVED, 1, CMeshO::REMOVED, 2, 3};
    QCOMPARE(vmap, expectedV);
    QCOMPARE(m.vert[1].P(), Point3d(1, 0, 0));
    QCOMPARE(m.vert[3].P(), Point3d(1, 1, 0));
    // The deleted face had corners on removed vertices: they are cut, not dangling.
    QCOMPARE(cornerIndices(m), (QVector<int>{0, 1, 2, -1, -1, 3, 1, 3, 2}));

    const auto fmap = mesh::compactFaces(m);
    const std::vector<std::size_t> expectedF{0, CMeshO::REMOVED, 1};
    QCOMPARE(fmap, expectedF);
    QCOMPARE(cornerIndices(m), (QVector<int>{0, 1, 2, 1, 3, 2}));
    QCOMPARE(m.fn, 2);
    // Adjacency followed the faces: the two faces share the edge 1-2.
    QCOMPARE(m.face[0].FFp(1), &m.face[1]);
    QCOMPARE(m.face[1].FFp(2), &m.face[0]);
}

void TestMeshClean::compactionMovesOptionalFaceData()
{
    CMeshO m = build({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 1, 1, 2, 0});
    m.enableFaceColor();
    m.enableFaceMark();
    m.enableVFAdjacency();
    m.enableFaceQuality();
    // Each face gets values that tell it apart, so a colour, mark or quality left behind in its
    // old slot shows up after the move.
    for (int i = 0; i < 3; ++i) {
        m.face[std::size_t(i)].SetC(Color4b(std::uint8_t(10 * i), 0, 0, 255));
        m.face[std::size_t(i)].SetIMark(100 + i);
        m.face[std::size_t(i)].SetQ(0.5f + float(i));
    }
    m.vert[0].VFp() = &m.face[0];
    m.vert[1].VFp() = &m.face[2];
    // Faces 1 and 2 move to slots 0 and 1. Vertex 0 pointed at the deleted face and must end with
    // null, while vertex 1 must follow face 2 to its new slot.
    m.deleteFace(m.face[0]);
    mesh::compactFaces(m);
    QCOMPARE(m.face.size(), std::size_t(2));
    QCOMPARE(m.face[0].C(), Color4b(10, 0, 0, 255));
    QCOMPARE(m.face[1].C(), Color4b(20, 0, 0, 255));
    QCOMPARE(m.face[1].IMark(), 102);
    QCOMPARE(m.face[0].Q(), 1.5f);
    QCOMPARE(m.face[1].Q(), 2.5f);
    QCOMPARE(m.vert[0].VFp(), static_cast<CFaceO *>(nullptr));
    QCOMPARE(m.vert[1].VFp(), &m.face[1]);
    QCOMPARE(m.face[1].container(), &m);
    QCOMPARE(m.face[1].index(), std::size_t(1));
}

void TestMeshClean::growingRepointsFaces()
{
    CMeshO m = quad();
    m.enableFFAdjacency();
    // The link is set by hand as an address to follow, not as the quad's true adjacency.
    m.face[0].SetFF(1, &m.face[1], 0);
    m.vert[2].VFp() = &m.face[1];
    // Appending may move the arrays to new memory, which would leave the corner, face and vertex
    // links pointing at the old place if growth did not redirect them. Six rounds add 6000
    // elements to the quad's 4 vertices and 2 faces.
    for (int round = 0; round < 6; ++round) {
        m.addVertices(1000);
        m.addFaces(1000);
    }
    QCOMPARE(m.vn, 6004);
    QCOMPARE(m.fn, 6002);
    QCOMPARE(cornerIndices(m).mid(0, 6), (QVector<int>{0, 1, 2, 0, 2, 3}));
    QCOMPARE(m.face[0].V(1)->P(), Point3d(1, 0, 0));
    QCOMPARE(m.face[0].FFp(1), &m.face[1]);
    QCOMPARE(m.vert[2].VFp(), &m.face[1]);
    QCOMPARE(m.face[5000].container(), &m);
}

void TestMeshClean::copyPointsIntoTheCopy()
{
    CMeshO original = tetrahedron();
    original.enableFFAdjacency();
    original.face[0].SetFF(0, &original.face[3], 2);
    original.enableFaceColor();
    original.face[2].SetC(Color4b(1, 2, 3, 4));

    CMeshO copy(original);
    CMeshO assigned;
    assigned = original;
    // Each link is compared with an address inside the copy itself: one that still led into the
    // original would give the right values here but dangle once the original is gone.
    for (CMeshO *m : {&copy, &assigned}) {
        QCOMPARE(cornerIndices(*m), cornerIndices(original));
        QVERIFY(m->face[0].V(0) == &m->vert[0]);
        QCOMPARE(m->face[0].FFp(0), &m->face[3]);
        QCOMPARE(m->face[0].FFi(0), 2);
        QCOMPARE(m->face[2].C(), Color4b(1, 2, 3, 4));
        QCOMPARE(m->face[1].container(), m);
    }
    // The move comes last because it empties the copy that the loop above examines.
    CMeshO moved(std::move(copy));
    QCOMPARE(moved.face[3].container(), &moved);
    QCOMPARE(moved.face[0].FFp(0), &moved.face[3]);
    QVERIFY(copy.isEmpty());
}

QTEST_GUILESS_MAIN(TestMeshClean)
#include "tst_meshClean.moc"
