#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshPosition.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using namespace qel::scene;
using namespace meshtest;

namespace {

/// A wavy scan-like surface of side x side cells large enough to be split over threads:
/// cells cut into strips whose seam vertices are stored twice (the way scanners and STL
/// exports write them), vertices in scrambled order, some -0 coordinates meeting +0, a
/// NaN vertex, vertices no face uses, degenerate faces, faces with a missing corner and
/// deleted faces and vertices.
CMeshO scanLikeSurface(int side, unsigned seed)
{
    std::mt19937 random(seed);
    const int stripRows = 7;
    // Vertex (x, y) of strip s: the strips' top and bottom rows are their own copies.
    std::map<std::tuple<int, int, int>, std::size_t> slot;
    std::vector<std::tuple<int, int, int>> keys;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            const int s = y / stripRows;
            keys.emplace_back(x, y, s);
            if (y % stripRows == 0 && y > 0)
                keys.emplace_back(x, y, s - 1);
        }
    }
    const std::size_t loose = keys.size() / 20;
    std::vector<std::size_t> order(keys.size() + loose);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    CMeshO m;
    m.addVertices(order.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        slot[keys[k]] = order[k];
        const double x = std::get<0>(keys[k]) * 0.37, y = std::get<1>(keys[k]) * 0.21;
        const double z = 0.3 * std::sin(x) * std::cos(0.7 * y);
        // At x = 0 the height is a zero; the lower strip's seam copy holds the other one.
        const bool lowerCopy = std::get<2>(keys[k]) != std::get<1>(keys[k]) / stripRows;
        m.vert[order[k]].P() = Point3d(x, y, lowerCopy && x == 0.0 ? -z : z);
    }
    std::uniform_real_distribution<double> anywhere(-5.0, 5.0);
    for (std::size_t k = keys.size(); k < order.size(); ++k)
        m.vert[order[k]].P() = Point3d(anywhere(random), anywhere(random), anywhere(random));
    m.vert[order[keys.size()]].P()[0] = std::numeric_limits<double>::quiet_NaN();

    for (int y = 0; y < side; ++y) {
        const int s = y / stripRows;
        for (int x = 0; x < side; ++x) {
            const std::size_t a = slot[{x, y, s}], b = slot[{x + 1, y, s}];
            const std::size_t c = slot[{x + 1, y + 1, s}], d = slot[{x, y + 1, s}];
            m.addFace(a, b, c);
            m.addFace(a, c, d);
        }
    }
    std::uniform_int_distribution<std::size_t> anyFace(0, m.face.size() - 1);
    std::uniform_int_distribution<std::size_t> anyVertex(0, m.vert.size() - 1);
    for (std::size_t k = 0; k < m.face.size() / 200; ++k) {
        const std::size_t v = anyVertex(random);
        m.addFace(v, v, anyVertex(random));
        CFaceO *open = m.addFace(anyVertex(random), anyVertex(random), anyVertex(random));
        open->V(1) = nullptr;
        m.deleteFace(m.face[anyFace(random)]);
        m.deleteVertex(m.vert[anyVertex(random)]);
    }
    // Two faces on the NaN vertex: it stays referenced and is never merged.
    m.addFace(order[keys.size()], slot[{0, 0, 0}], slot[{1, 0, 0}]);
    m.addFace(order[keys.size()], slot[{1, 0, 0}], slot[{0, 0, 0}]);
    return m;
}

// The steps written the plain way, one thread, for comparison.

int plainRemoveDuplicates(CMeshO &m)
{
    std::map<std::tuple<double, double, double>, std::size_t> first;
    std::vector<std::size_t> replacement(m.vert.size(), std::size_t(-1));
    int deleted = 0;
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        CVertexO &v = m.vert[i];
        const Point3d &p = v.cP();
        if (v.IsD() || std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        const auto found = first.emplace(std::make_tuple(p[0], p[1], p[2]), i);
        if (!found.second) {
            replacement[i] = found.first->second;
            m.deleteVertex(v);
            ++deleted;
        }
    }
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j)
            if (f.V(j) && replacement[m.index(f.V(j))] != std::size_t(-1))
                f.V(j) = &m.vert[replacement[m.index(f.V(j))]];
    }
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        if (!f.V(0) || !f.V(1) || !f.V(2) || f.V(0) == f.V(1) || f.V(0) == f.V(2) || f.V(1) == f.V(2))
            m.deleteFace(f);
    }
    return deleted;
}

int plainRemoveUnreferenced(CMeshO &m)
{
    std::vector<bool> used(m.vert.size(), false);
    for (const CFaceO &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    used[m.index(f.V(j))] = true;
    int removed = 0;
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        if (!m.vert[i].IsD() && !used[i]) {
            m.deleteVertex(m.vert[i]);
            ++removed;
        }
    }
    return removed;
}

bool hasCorners(const CFaceO &f)
{
    return f.V(0) && f.V(1) && f.V(2);
}

void plainNormals(CMeshO &m)
{
    for (CFaceO &f : m.face)
        if (!f.IsD() && hasCorners(f))
            f.N() = (f.cP(1) - f.cP(0)) ^ (f.cP(2) - f.cP(0));
    for (CVertexO &v : m.vert)
        if (!v.IsD())
            v.N() = Point3d(0, 0, 0);
    for (CFaceO &f : m.face)
        if (!f.IsD() && hasCorners(f))
            for (int j = 0; j < 3; ++j)
                if (!f.V(j)->IsD())
                    f.V(j)->N() += f.cN();
    for (CVertexO &v : m.vert)
        if (!v.IsD())
            v.N().Normalize();
    for (CFaceO &f : m.face)
        if (!f.IsD())
            f.N().Normalize();
}

/// Vertex fans the plain way, as (face index or -1, corner) per vertex and per corner.
std::vector<std::pair<long, int>> plainFans(const CMeshO &m)
{
    std::vector<std::pair<long, int>> head(m.vert.size(), {-1L, -1});
    std::vector<std::pair<long, int>> links(3 * m.face.size(), {-1L, -1});
    for (std::size_t fi = 0; fi < m.face.size(); ++fi) {
        const CFaceO &f = m.face[fi];
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            const std::size_t v = m.index(f.V(j));
            links[3 * fi + std::size_t(j)] = head[v];
            head[v] = {long(fi), j};
        }
    }
    head.insert(head.end(), links.begin(), links.end());
    return head;
}

std::vector<std::pair<long, int>> builtFans(const CMeshO &m)
{
    std::vector<std::pair<long, int>> out;
    for (const CVertexO &v : m.vert)
        out.push_back({v.VFp() ? long(m.index(v.VFp())) : -1L, v.VFp() ? v.VFi() : -1});
    for (const CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            out.push_back({f.VFp(j) ? long(m.index(f.VFp(j))) : -1L, f.VFp(j) ? f.VFi(j) : -1});
    return out;
}

/// Bit patterns, so that rounding differences and signs of zero count.
bool sameBits(const Point3d &a, const Point3d &b)
{
    return std::memcmp(&a[0], &b[0], sizeof(double)) == 0 && std::memcmp(&a[1], &b[1], sizeof(double)) == 0
        && std::memcmp(&a[2], &b[2], sizeof(double)) == 0;
}

QString firstDifference(const CMeshO &a, const CMeshO &b)
{
    if (a.vn != b.vn || a.fn != b.fn)
        return QStringLiteral("counts %1/%2 instead of %3/%4").arg(a.vn).arg(a.fn).arg(b.vn).arg(b.fn);
    for (std::size_t i = 0; i < a.vert.size(); ++i) {
        if (a.vert[i].Flags() != b.vert[i].Flags())
            return QStringLiteral("flags of vertex %1").arg(i);
        if (!a.vert[i].IsD() && !sameBits(a.vert[i].cN(), b.vert[i].cN()))
            return QStringLiteral("normal of vertex %1").arg(i);
    }
    for (std::size_t i = 0; i < a.face.size(); ++i) {
        if (a.face[i].Flags() != b.face[i].Flags())
            return QStringLiteral("flags of face %1").arg(i);
        if (!a.face[i].IsD() && !sameBits(a.face[i].cN(), b.face[i].cN()))
            return QStringLiteral("normal of face %1").arg(i);
    }
    if (cornerIndices(a) != cornerIndices(b))
        return QStringLiteral("corners");
    return QString();
}

/// The box one walk over the live vertices gives.
Box3d plainBox(const CMeshO &m)
{
    Box3d box;
    for (const CVertexO &v : m.vert)
        if (!v.IsD())
            box.Add(v.cP());
    return box;
}

} // namespace

class TestMeshCleanupSteps : public QObject
{
    Q_OBJECT

private slots:
    void stepsMatchThePlainOnes_data();
    void stepsMatchThePlainOnes();
    void boxAndMoveMatchThePlainOnes_data();
    void boxAndMoveMatchThePlainOnes();
};

void TestMeshCleanupSteps::stepsMatchThePlainOnes_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<unsigned>("seed");
    // Large enough for every step to be split over the machine's threads, and small.
    QTest::newRow("large") << 420 << 5u;
    QTest::newRow("small") << 9 << 2u;
}

void TestMeshCleanupSteps::stepsMatchThePlainOnes()
{
    QFETCH(int, side);
    QFETCH(unsigned, seed);
    CMeshO m = scanLikeSurface(side, seed);
    CMeshO plain = scanLikeSurface(side, seed);

    const int duplicates = mesh::removeDuplicateVertices(m, true);
    QCOMPARE(duplicates, plainRemoveDuplicates(plain));
    QVERIFY(duplicates > 0);
    QCOMPARE(firstDifference(m, plain), QString());

    const int unreferenced = mesh::removeUnreferencedVertices(m);
    QCOMPARE(unreferenced, plainRemoveUnreferenced(plain));
    QVERIFY(unreferenced > 0);
    QCOMPARE(firstDifference(m, plain), QString());

    mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    plainNormals(plain);
    QCOMPARE(firstDifference(m, plain), QString());

    mesh::updateVertexFaceTopology(m);
    QVERIFY(builtFans(m) == plainFans(plain));
    // Built again over the first build's links, after more faces went.
    for (std::size_t i = 0; i < m.face.size(); i += 5)
        m.deleteFace(m.face[i]);
    mesh::updateVertexFaceTopology(m);
    QVERIFY(builtFans(m) == plainFans(m));
}

void TestMeshCleanupSteps::boxAndMoveMatchThePlainOnes_data()
{
    // Vertices whose position is changed before the box is taken: (index, coordinate, value).
    QTest::addColumn<QVector<int>>("changed");
    QTest::addColumn<double>("value");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("plain") << QVector<int>{} << 0.0;
    // Equal extremes in several ranges: the first one met is kept (signs of zero show it).
    QTest::newRow("signed zeros") << QVector<int>{10, 90000, 170000} << -0.0;
    QTest::newRow("not a number first") << QVector<int>{0} << nan;
    QTest::newRow("not a number in a later range") << QVector<int>{120000} << nan;
    // -1: the first vertex of the last range the box is split into, that range holding the
    // largest x as well.
    QTest::newRow("not a number opening the last range") << QVector<int>{-1} << nan;
}

void TestMeshCleanupSteps::boxAndMoveMatchThePlainOnes()
{
    QFETCH(QVector<int>, changed);
    QFETCH(double, value);
    CMeshO m = scanLikeSurface(420, 7u);
    QVERIFY(m.vert.size() > 4 * mesh::MinItemsPerPart);
    for (std::size_t i = 0; i < m.vert.size(); i += 7)
        m.deleteVertex(m.vert[i]);
    const std::size_t parts = mesh::partsFor(m.vert.size(), mesh::MinItemsPerPart);
    if (changed == QVector<int>{-1}) {
        if (parts == 1)
            QSKIP("one core: the box is taken in one walk");
        const std::size_t lastBegin = m.vert.size() * (parts - 1) / parts;
        changed = {int(lastBegin)};
        m.vert.back().ClearD();
        m.vert.back().P()[0] = 1.0e9;
    }
    for (int at : changed) {
        m.vert[std::size_t(at)].ClearD();
        m.vert[std::size_t(at)].P()[0] = value;
    }
    if (!changed.isEmpty() && value == 0.0) {
        // Every vertex at x >= 0, so that the zeros are the minimum.
        for (CVertexO &v : m.vert)
            v.P()[0] = std::abs(v.P()[0]);
        for (int at : changed)
            m.vert[std::size_t(at)].P()[0] = (at % 2 ? 0.0 : -0.0);
    }
    mesh::updateBoundingBox(m);
    const Box3d plain = plainBox(m);
    QVERIFY(sameBits(m.bbox.min, plain.min));
    QVERIFY(sameBits(m.bbox.max, plain.max));

    const CMeshO before = m;
    const Point3d shift(-1.25, 3.5, 0.125);
    mesh::translatePositions(m, shift);
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        const Point3d expected = before.vert[i].IsD() ? before.vert[i].cP() : before.vert[i].cP() + shift;
        QVERIFY2(sameBits(m.vert[i].cP(), expected), qPrintable(QString::number(i)));
    }
}

QTEST_GUILESS_MAIN(TestMeshCleanupSteps)
#include "tst_meshCleanupSteps.moc"
