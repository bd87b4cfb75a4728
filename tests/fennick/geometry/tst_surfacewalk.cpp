// The plane cut and the walks along it: crossing points and their faces, vertices on the
// plane, ties, the gap and the adjacency check, the shared visited points, and the grid
// search against a plain scan on a large irregular section.

#include "tests/ostrel/MeshTestFixtures.h"

#include "fennick/geometry/PlaneCut.h"
#include "fennick/geometry/PlaneFrame.h"
#include "fennick/geometry/SurfaceWalk.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace qel::fittingtools::geometry;
using qel::scene::CMeshO;

namespace {

/// The unit cube, outward faces, with face-face adjacency.
CMeshO cube()
{
    CMeshO m = meshtest::build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
                               {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
    qel::scene::mesh::updateFaceFaceTopology(m);
    return m;
}

/// The nearest unvisited point by a scan of every point in order (the plain way).
long scanNearest(const PlaneCut &cut, const std::vector<char> &visited, long from)
{
    long best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < cut.points.size(); ++i) {
        if (visited[i])
            continue;
        const double d = Distance(cut.points[i], cut.points[std::size_t(from)]);
        if (d < bestDistance) {
            bestDistance = d;
            best = long(i);
        }
    }
    return best;
}

} // namespace

class TestSurfaceWalk : public QObject
{
    Q_OBJECT

private slots:
    void cubeSectionGivesTwoSides();
    void vertexOnThePlane();
    void facesRecordedForNewPoints();
    void tiesGoToTheFirstPointMet();
    void farStepNeedsAdjacency();
    void gridSearchEqualsScan();
    void abortStopsTheCut();
    void sharedEdgesGiveOnePoint_data();
    void sharedEdgesGiveOnePoint();
    void frames();
};

void TestSurfaceWalk::cubeSectionGivesTwoSides()
{
    const CMeshO m = cube();
    const PlaneCut cut = cutMesh(m, Point3d(0, 0, 2), 1.0, nullptr); // z = 0.5, normal not unit
    QCOMPARE(int(cut.points.size()), 8);
    const long a = nearestPoint(cut.points, Point3d(0, 0, 0.5));
    const long b = nearestPoint(cut.points, Point3d(1, 1, 0.5));
    SurfaceWalker walker(cut, 3.0);
    std::set<long> covered;
    double total = 0.0;
    for (int side = 0; side < 2; ++side) {
        walker.markVisited(a);
        const std::vector<long> chain = walker.walk(a, b, nullptr, nullptr);
        QCOMPARE(int(chain.size()), 5);
        QCOMPARE(chain.front(), a);
        QCOMPARE(chain.back(), b);
        std::deque<Point3d> points;
        for (long i : chain) {
            covered.insert(i);
            points.push_back(cut.points[std::size_t(i)]);
        }
        // Along the loop: every step half an edge.
        QVERIFY(std::abs(polylineLength(points) - 2.0) < 1e-12);
        total += polylineLength(points);
    }
    QCOMPARE(int(covered.size()), 8);
    QVERIFY(std::abs(total - 4.0) < 1e-12);
}

void TestSurfaceWalk::vertexOnThePlane()
{
    // Plane z = 0: corner 0 lies on it. Two corners above: not cut; two below: the corner
    // itself is the crossing point.
    const CMeshO above = meshtest::build({0, 0, 0, 1, 0, 1, 0, 1, 1}, {0, 1, 2});
    QVERIFY(cutMesh(above, Point3d(0, 0, 1), 0.0, nullptr).points.empty());
    const CMeshO below = meshtest::build({0, 0, 0, 1, 0, -1, 0, 1, -1}, {0, 1, 2});
    const PlaneCut cut = cutMesh(below, Point3d(0, 0, 1), 0.0, nullptr);
    QCOMPARE(int(cut.points.size()), 1);
    QVERIFY(cut.points[0] == Point3d(0, 0, 0));
}

void TestSurfaceWalk::facesRecordedForNewPoints()
{
    // Two triangles across y = 0.5 sharing the diagonal: the first face gives (.5, .5) and
    // (1, .5); the second's (.5, .5) is known, (0, .5) new, so it is recorded for both.
    const CMeshO m = meshtest::quad(); // faces (0,1,2), (0,2,3)
    const PlaneCut cut = cutMesh(m, Point3d(0, 1, 0), 0.5, nullptr);
    QCOMPARE(int(cut.points.size()), 3);
    QVERIFY(cut.points[0] == Point3d(0.5, 0.5, 0));
    QVERIFY(cut.points[1] == Point3d(1, 0.5, 0));
    QVERIFY(cut.points[2] == Point3d(0, 0.5, 0));
    const std::vector<const qel::scene::CFaceO *> both{&m.face[0], &m.face[1]};
    QCOMPARE(cut.faces[0], both); // the shared diagonal point
    QCOMPARE(cut.faces[1], std::vector<const qel::scene::CFaceO *>{&m.face[0]});
    QCOMPARE(cut.faces[2], std::vector<const qel::scene::CFaceO *>{&m.face[1]});
}

void TestSurfaceWalk::tiesGoToTheFirstPointMet()
{
    PlaneCut cut;
    cut.points = {Point3d(0, 0, 0), Point3d(0, 1, 0), Point3d(1, 0, 0), Point3d(-1, 0, 0)};
    cut.faces.resize(4);
    SurfaceWalker walker(cut, 10.0);
    walker.markVisited(0);
    QCOMPARE(walker.nearestUnvisited(0), 1L);
    walker.markVisited(1);
    QCOMPARE(walker.nearestUnvisited(0), 2L);
    QCOMPARE(nearestPoint(cut.points, Point3d(0, 0.5, 0)), 0L);
}

void TestSurfaceWalk::farStepNeedsAdjacency()
{
    // A 6 x 1 strip cut along y = 0.5: 13 points in a row. Walking from the left end with
    // a gap below the spacing, every step is checked against the adjacency and passes;
    // the second walk finds only the far end and stops there.
    CMeshO m = meshtest::grid(6, 1);
    qel::scene::mesh::updateFaceFaceTopology(m);
    const PlaneCut cut = cutMesh(m, Point3d(0, 1, 0), 0.5, nullptr);
    QCOMPARE(int(cut.points.size()), 13);
    const long a = nearestPoint(cut.points, Point3d(0, 0.5, 0));
    const long b = nearestPoint(cut.points, Point3d(6, 0.5, 0));
    SurfaceWalker walker(cut, 0.1);
    walker.markVisited(a);
    QCOMPARE(int(walker.walk(a, b, nullptr, nullptr).size()), 13);
    walker.markVisited(a);
    QCOMPARE(int(walker.walk(a, b, nullptr, nullptr).size()), 1);
    QVERIFY(!walker.connected(a, b));
    // Without adjacency only points on a shared face connect.
    CMeshO bare = meshtest::grid(6, 1);
    const PlaneCut bareCut = cutMesh(bare, Point3d(0, 1, 0), 0.5, nullptr);
    SurfaceWalker bareWalker(bareCut, 0.1);
    bareWalker.markVisited(a);
    QVERIFY(int(bareWalker.walk(a, b, nullptr, nullptr).size()) < 13);
}

void TestSurfaceWalk::gridSearchEqualsScan()
{
    // A noisy closed band of 4,000 faces cut across: every search of the grid gives the
    // scan's answer, also as points are used up and far jumps remain.
    CMeshO m;
    const int around = 400, rows = 5;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    for (int r = 0; r <= rows; ++r)
        for (int i = 0; i < around; ++i) {
            const double t = 2.0 * M_PI * i / around;
            m.addVertex(Point3d(std::cos(t) * (10 + noise(random)), std::sin(t) * (6 + noise(random)), r + noise(random)));
        }
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < around; ++i) {
            const std::size_t a = std::size_t(r * around + i), b = std::size_t(r * around + (i + 1) % around);
            m.addFace(a, b, b + around);
            m.addFace(a, b + around, a + around);
        }
    qel::scene::mesh::updateFaceFaceTopology(m);
    const PlaneCut cut = cutMesh(m, Point3d(0.05, 0.02, 1).normalized(), 2.5, nullptr);
    QVERIFY(cut.points.size() > 500);
    SurfaceWalker walker(cut, 1.0);
    std::vector<char> visited(cut.points.size(), 0);
    std::mt19937 order(11);
    for (std::size_t step = 0; step < cut.points.size(); ++step) {
        const long from = long(order() % cut.points.size());
        QCOMPARE(walker.nearestUnvisited(from), scanNearest(cut, visited, from));
        const long use = long(order() % cut.points.size());
        walker.markVisited(use);
        visited[std::size_t(use)] = 1;
    }
}

void TestSurfaceWalk::abortStopsTheCut()
{
    CMeshO m = meshtest::grid(20, 20);
    const std::atomic<bool> abort(true);
    QVERIFY(cutMesh(m, Point3d(0, 1, 0), 3.5, &abort).points.empty());
}

void TestSurfaceWalk::sharedEdgesGiveOnePoint_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("height");
    QTest::newRow("tenth spacing, height 0.3") << 0.1 << 0.3;
    QTest::newRow("unit spacing, height 7.3") << 1.0 << 7.3;
    QTest::newRow("small model, height 0.0123") << 0.001 << 0.0123;
}

// Cut at a height that is no exact binary value, every crossed edge gives one point,
// whichever of its two faces met it first, and no two points are closer than the model's
// tolerance.
void TestSurfaceWalk::sharedEdgesGiveOnePoint()
{
    QFETCH(double, spacing);
    QFETCH(double, height);
    const int n = 24;
    CMeshO m = meshtest::grid(n, n);
    for (auto &vertex : m.vert) {
        const Point3d p = vertex.cP();
        vertex.P() = Point3d(p.x() * spacing, p.y() * spacing, std::sin(p.x() * 0.7 + p.y() * 0.3) * spacing);
    }
    const Point3d normal = Point3d(0.31, 1.0, 0.17).normalized();
    const double d = height;
    const PlaneCut cut = cutMesh(m, normal, d, nullptr);
    QVERIFY(!cut.points.empty());
    std::set<std::pair<std::size_t, std::size_t>> crossed;
    for (const auto &face : m.face)
        for (int j = 0; j < 3; ++j) {
            const std::size_t a = m.index(face.cV(j)), b = m.index(face.cV((j + 1) % 3));
            const bool belowA = normal.dot(m.vert[a].cP()) - d < 0.0, belowB = normal.dot(m.vert[b].cP()) - d < 0.0;
            if (belowA != belowB)
                crossed.insert(std::minmax(a, b));
        }
    QCOMPARE(cut.points.size(), crossed.size());
    const double tolerance = mergeTolerance(m);
    QVERIFY(tolerance > 0.0);
    for (std::size_t i = 0; i < cut.points.size(); ++i)
        for (std::size_t j = i + 1; j < cut.points.size(); ++j)
            QVERIFY2(Distance(cut.points[i], cut.points[j]) > tolerance,
                     qPrintable(QStringLiteral("points %1 and %2").arg(i).arg(j)));
}

void TestSurfaceWalk::frames()
{
    const PlaneFrame x = planeFrame(Point3d(1, 0, 0));
    QCOMPARE(x.degree, 90.0);
    // An axis comes back exactly: no float noise in any component.
    QVERIFY(normalFromFrame(x.axis, x.degree) == Point3d(1, 0, 0));
    const PlaneFrame down = planeFrame(Point3d(0, 0, -1));
    QVERIFY(down.axis == Point3d(1, 0, 0));
    QCOMPARE(down.degree, 180.0);
    QVERIFY(normalFromFrame(down.axis, down.degree) == Point3d(0, 0, -1));
    for (const Point3d &n : {Point3d(-1, 0, 0), Point3d(0, 1, 0), Point3d(0, -1, 0)}) {
        const PlaneFrame f = planeFrame(n);
        QVERIFY(normalFromFrame(f.axis, f.degree) == n);
    }
    // rotateAbout by the frame's -degree turns the normal onto +z.
    const Point3d n = Point3d(0.3, -0.4, 0.2).normalized();
    const PlaneFrame f = planeFrame(n);
    const Point3d z = rotateAbout(n, f.axis, -f.degree);
    QVERIFY(std::abs(z.z() - 1.0) < 1e-6);
}

QTEST_MAIN(TestSurfaceWalk)
#include "tst_surfacewalk.moc"
