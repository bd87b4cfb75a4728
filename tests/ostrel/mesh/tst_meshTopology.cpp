#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

#include <map>
#include <random>
#include <utility>
#include <vector>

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

/// A large scan-like mesh with every kind of edge: a grid with holes (deleted faces),
/// fins on random edges (non-manifold: three, four or more faces on one edge, either
/// orientation), doubled faces, degenerate faces (a vertex used twice), loose triangles
/// and faces with a missing corner. The vertex order is scrambled so that an edge's
/// smaller vertex is not the grid's.
CMeshO scanLikeMesh(int side, unsigned seed)
{
    std::mt19937 random(seed);
    CMeshO grown = grid(side, side);
    CMeshO m;
    const std::size_t gridVertices = grown.vert.size();
    std::vector<std::size_t> order(gridVertices);
    for (std::size_t i = 0; i < gridVertices; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    const std::size_t extra = std::size_t(side) * side / 4 + 3;
    m.addVertices(gridVertices + 3 * extra);
    const std::size_t gridFaces = grown.face.size();
    m.reserveFaces(gridFaces * 2);
    for (const CFaceO &f : grown.face)
        m.addFace(order[grown.index(f.V(0))], order[grown.index(f.V(1))], order[grown.index(f.V(2))]);

    std::uniform_int_distribution<std::size_t> anyFace(0, gridFaces - 1);
    std::uniform_int_distribution<std::size_t> anyVertex(0, m.vert.size() - 1);
    std::size_t fresh = gridVertices;
    for (std::size_t k = 0; k < extra; ++k) {
        const CFaceO &g = m.face[anyFace(random)];
        const int e = int(random() % 3);
        const std::size_t a = m.index(g.V(e)), b = m.index(g.V1(e));
        switch (random() % 6) {
        case 0: // a fin across the edge, same direction
            m.addFace(a, b, fresh++);
            break;
        case 1: // a fin the other way round, sometimes a second one
            m.addFace(b, a, fresh++);
            if (random() % 2)
                m.addFace(a, fresh++, b);
            break;
        case 2: // the face doubled
            m.addFace(m.index(g.V(0)), m.index(g.V(1)), m.index(g.V(2)));
            break;
        case 3: // degenerate
            m.addFace(a, a, b);
            break;
        case 4: { // a loose triangle of new vertices
            const std::size_t v = fresh;
            fresh += 3;
            m.addFace(v, v + 1, v + 2);
            break;
        }
        default: { // a face with a missing corner
            CFaceO *f = m.addFace(a, b, anyVertex(random));
            f->V(2) = nullptr;
            break;
        }
        }
        if (fresh + 3 >= m.vert.size())
            break;
    }
    for (std::size_t k = 0; k < gridFaces / 50; ++k)
        m.deleteFace(m.face[anyFace(random)]);
    return m;
}

/// The face-face links built the plain way: every live face's edges collected per vertex
/// pair in (face, edge) order, then each face pointing at the next one around the edge.
/// Results as (face index or -1, edge index) per face and edge.
std::vector<std::pair<long, int>> plainFaceFaceLinks(const CMeshO &m, std::vector<bool> *border)
{
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::size_t, int>>> around;
    for (const CFaceO &f : m.face) {
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        for (int j = 0; j < 3; ++j) {
            const std::size_t a = m.index(f.V(j)), b = m.index(f.V1(j));
            around[{std::min(a, b), std::max(a, b)}].push_back({m.index(f), j});
        }
    }
    std::vector<std::pair<long, int>> links(3 * m.face.size(), {-1, -1});
    border->assign(3 * m.face.size(), false);
    for (const auto &edge : around) {
        const auto &faces = edge.second;
        for (std::size_t k = 0; k < faces.size(); ++k) {
            const auto &next = faces[(k + 1) % faces.size()];
            links[3 * faces[k].first + std::size_t(faces[k].second)] = {long(next.first), next.second};
        }
        if (faces.size() == 1)
            (*border)[3 * faces[0].first + std::size_t(faces[0].second)] = true;
    }
    return links;
}

std::vector<std::pair<long, int>> builtLinks(const CMeshO &m)
{
    std::vector<std::pair<long, int>> links;
    for (const CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            links.push_back({f.FFp(j) ? long(m.index(f.FFp(j))) : -1L, f.FFi(j)});
    return links;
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
    void largeMeshMatchesThePlainBuild_data();
    void largeMeshMatchesThePlainBuild();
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

void TestMeshTopology::largeMeshMatchesThePlainBuild_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<bool>("rebuild");
    QTest::addColumn<bool>("fromFans");
    for (bool fromFans : {false, true}) {
        const char *how = fromFans ? "with the fans" : "alone";
        QTest::addRow("built once, %s", how) << 300 << 7u << false << fromFans;
        QTest::addRow("rebuilt after more faces are deleted, %s", how) << 300 << 11u << true << fromFans;
        QTest::addRow("small, mostly odd edges, %s", how) << 6 << 3u << false << fromFans;
    }
}

void TestMeshTopology::largeMeshMatchesThePlainBuild()
{
    QFETCH(int, side);
    QFETCH(unsigned, seed);
    QFETCH(bool, rebuild);
    QFETCH(bool, fromFans);
    CMeshO m = scanLikeMesh(side, seed);
    auto update = [&m, fromFans] {
        if (fromFans)
            mesh::updateTopology(m);
        else
            mesh::updateFaceFaceTopology(m);
    };
    if (rebuild) {
        // Stale links of the first build must all be replaced.
        update();
        for (std::size_t i = 0; i < m.face.size(); i += 7)
            m.deleteFace(m.face[i]);
    }
    std::vector<bool> plainBorder;
    const std::vector<std::pair<long, int>> expected = plainFaceFaceLinks(m, &plainBorder);

    // The fans of the one pass are those of the vertex-face build on its own.
    CMeshO separate = m;
    update();
    if (fromFans) {
        mesh::updateVertexFaceTopology(separate);
        for (std::size_t vi = 0; vi < m.vert.size(); ++vi) {
            const CFaceO *got = m.vert[vi].VFp(), *want = separate.vert[vi].VFp();
            QCOMPARE(got ? long(m.index(got)) : -1L, want ? long(separate.index(want)) : -1L);
            QCOMPARE(m.vert[vi].VFi(), separate.vert[vi].VFi());
        }
        for (std::size_t fi = 0; fi < m.face.size(); ++fi) {
            for (int j = 0; j < 3; ++j) {
                const CFaceO *got = m.face[fi].VFp(j), *want = separate.face[fi].VFp(j);
                QCOMPARE(got ? long(m.index(got)) : -1L, want ? long(separate.index(want)) : -1L);
                QCOMPARE(m.face[fi].VFi(j), separate.face[fi].VFi(j));
            }
        }
    }
    const std::vector<std::pair<long, int>> links = builtLinks(m);
    QCOMPARE(links.size(), expected.size());
    int nonManifold = 0, borders = 0;
    for (std::size_t k = 0; k < links.size(); ++k) {
        if (links[k] != expected[k])
            QFAIL(qPrintable(QStringLiteral("face %1 edge %2: (%3, %4) instead of (%5, %6)")
                                 .arg(k / 3).arg(k % 3).arg(links[k].first).arg(links[k].second)
                                 .arg(expected[k].first).arg(expected[k].second)));
        borders += plainBorder[k] ? 1 : 0;
        if (links[k].first >= 0 && std::size_t(links[k].first) != k / 3) {
            const auto &back = links[3 * std::size_t(links[k].first) + std::size_t(links[k].second)];
            nonManifold += back.first != long(k / 3) ? 1 : 0;
        }
    }
    // The mesh holds what the test is about.
    QVERIFY(borders > 0);
    QVERIFY(nonManifold > 0);

    mesh::updateFaceBorderFromNone(m);
    for (std::size_t k = 0; k < links.size(); ++k) {
        const CFaceO &f = m.face[k / 3];
        const bool expectFlag = !f.IsD() && plainBorder[k];
        if (!f.IsD() && f.IsB(int(k % 3)) != expectFlag)
            QFAIL(qPrintable(QStringLiteral("border flag of face %1 edge %2").arg(k / 3).arg(k % 3)));
    }
}

QTEST_GUILESS_MAIN(TestMeshTopology)
#include "tst_meshTopology.moc"
