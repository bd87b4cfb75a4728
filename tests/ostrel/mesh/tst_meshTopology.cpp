#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

using namespace qel::scene;
using namespace meshtest;


namespace {

enum Fixture { Quad, Tetrahedron, Fan, QuadWithDeletedFace };

CMeshO makeFixture(int which)
{
    switch (which) {
    case Quad:
        return quad();
    case Tetrahedron:
        return tetrahedron();
    case Fan:
        return nonManifoldFan();
    default: {
        CMeshO m = quad();
        m.deleteFace(m.face[1]);
        return m;
    }
    }
}

// Border flags of the faces as one bit string per face ("010" = edge 1 on the border).
QStringList faceBorders(const CMeshO &m)
{
    QStringList out;
    for (const CFaceO &f : m.face) {
        QString s;
        for (int j = 0; j < 3; ++j)
            s += f.IsB(j) ? '1' : '0';
        out << s;
    }
    return out;
}

QString vertexBorders(const CMeshO &m)
{
    QString s;
    for (const CVertexO &v : m.vert)
        s += v.IsB() ? '1' : '0';
    return s;
}

} // namespace

class TestMeshTopology : public QObject
{
    Q_OBJECT

private slots:
    void borders_data();
    void borders();
    void faceFaceLinksAreSymmetricOnManifoldEdges_data() { borders_data(); }
    void faceFaceLinksAreSymmetricOnManifoldEdges();
    void nonManifoldEdgeFormsARing();
    void vertexFansHoldEveryFace_data() { borders_data(); }
    void vertexFansHoldEveryFace();
    void vertexFanCanBeRebuilt();
    void adjacencyReadsAsNullWhenSwitchedOff();
};

void TestMeshTopology::borders_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QStringList>("faceFlags");
    QTest::addColumn<QString>("vertexFlags");

    // Quad faces (0,1,2) and (0,2,3): edge 2 of face 0 (2-0) and edge 0 of face 1
    // (0-2) are the shared diagonal.
    QTest::newRow("quad") << int(Quad) << QStringList{"110", "011"} << "1111";
    QTest::newRow("closed tetrahedron") << int(Tetrahedron)
                                        << QStringList{"000", "000", "000", "000"} << "0000";
    // The edge 0-1 is shared by three faces: neither a border nor manifold.
    QTest::newRow("non-manifold fan") << int(Fan) << QStringList{"011", "011", "011"}
                                      << "11111";
    // A deleted face neither counts nor gets flags: its diagonal becomes a border.
    QTest::newRow("quad with a deleted face") << int(QuadWithDeletedFace)
                                              << QStringList{"111", "000"} << "1110";
}

void TestMeshTopology::borders()
{
    QFETCH(int, fixture);
    QFETCH(QStringList, faceFlags);
    QFETCH(QString, vertexFlags);

    CMeshO bySorting = makeFixture(fixture);
    bySorting.vert[0].SetB(); // stale flags must not survive
    mesh::updateFaceBorderFromNone(bySorting);
    mesh::updateVertexBorderFromFaceBorder(bySorting);
    QCOMPARE(faceBorders(bySorting), faceFlags);
    QCOMPARE(vertexBorders(bySorting), vertexFlags);

    CMeshO byAdjacency = makeFixture(fixture);
    mesh::updateFaceFaceTopology(byAdjacency);
    mesh::updateFaceBorderFromFF(byAdjacency);
    mesh::updateVertexBorderFromFaceBorder(byAdjacency);
    QCOMPARE(faceBorders(byAdjacency), faceFlags);
    QCOMPARE(vertexBorders(byAdjacency), vertexFlags);
}

void TestMeshTopology::faceFaceLinksAreSymmetricOnManifoldEdges()
{
    QFETCH(int, fixture);
    if (fixture == Fan)
        QSKIP("the fan's shared edge is a ring, see nonManifoldEdgeFormsARing");
    CMeshO m = makeFixture(fixture);
    mesh::updateFaceFaceTopology(m);
    for (CFaceO &f : m.face) {
        for (int j = 0; j < 3; ++j) {
            CFaceO *g = f.FFp(j);
            if (f.IsD()) {
                QVERIFY(g == nullptr);
                continue;
            }
            QVERIFY(g != nullptr);
            const int i = f.FFi(j);
            QCOMPARE(g->FFp(i), &f);
            QCOMPARE(g->FFi(i), j);
            // The shared edge has the same two vertices seen from both sides.
            const std::set<CVertexO *> mine{f.V(j), f.V1(j)};
            const std::set<CVertexO *> theirs{g->V(i), g->V1(i)};
            QCOMPARE(mine, theirs);
        }
    }
}

void TestMeshTopology::nonManifoldEdgeFormsARing()
{
    CMeshO m = nonManifoldFan();
    mesh::updateFaceFaceTopology(m);
    // Every face's edge 0 is the shared edge 0-1.
    std::set<std::size_t> visited;
    const CFaceO *f = &m.face[0];
    int e = 0;
    for (int step = 0; step < 3; ++step) {
        visited.insert(m.index(f));
        const CFaceO *next = f->FFp(e);
        e = f->FFi(e);
        f = next;
    }
    QCOMPARE(f, &m.face[0]);
    QCOMPARE(e, 0);
    QCOMPARE(visited, (std::set<std::size_t>{0, 1, 2}));
    // The open edges of the fan point back at their own face.
    QCOMPARE(m.face[1].FFp(2), &m.face[1]);
    QCOMPARE(m.face[1].FFi(2), 2);
}

void TestMeshTopology::vertexFansHoldEveryFace()
{
    QFETCH(int, fixture);
    CMeshO m = makeFixture(fixture);
    mesh::updateVertexFaceTopology(m);
    for (const CVertexO &v : m.vert) {
        QCOMPARE(fanOf(m, v), facesUsing(m, v));
        // The fan's corner indices name the vertex in each face.
        mesh::forEachFaceAroundVertex(v, [&](CFaceO &f, int corner) {
            QCOMPARE(f.V(corner), &v);
        });
    }
    // The last face pushed is the fan start: vertex 0 of the quad is in both faces.
    if (fixture == Quad)
        QCOMPARE(m.vert[0].VFp(), &m.face[1]);
}

void TestMeshTopology::vertexFanCanBeRebuilt()
{
    CMeshO m = tetrahedron();
    mesh::updateVertexFaceTopology(m);
    m.deleteFace(m.face[0]);
    mesh::updateVertexFaceTopology(m);
    for (const CVertexO &v : m.vert)
        QCOMPARE(fanOf(m, v), facesUsing(m, v));
    QVERIFY(!fanOf(m, m.vert[2]).count(0));
}

void TestMeshTopology::adjacencyReadsAsNullWhenSwitchedOff()
{
    CMeshO m = quad();
    QVERIFY(!m.hasFFAdjacency());
    QCOMPARE(m.face[0].FFp(0), static_cast<CFaceO *>(nullptr));
    QCOMPARE(m.face[0].FFi(0), -1);
    QCOMPARE(m.face[0].VFp(0), static_cast<CFaceO *>(nullptr));
    mesh::updateFaceFaceTopology(m);
    QVERIFY(m.hasFFAdjacency());
    m.disableFFAdjacency();
    QCOMPARE(m.face[0].FFp(2), static_cast<CFaceO *>(nullptr));
}

QTEST_GUILESS_MAIN(TestMeshTopology)
#include "tst_meshTopology.moc"
