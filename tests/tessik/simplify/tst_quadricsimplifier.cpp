// The quadric edge-collapse simplifier and the copy it works on: targets, borders, the
// geometric error beside meshoptimizer's simplifier, and meshes as readers deliver them.

#include "tests/tessik/LodTestMeshes.h"
#include "tests/ostrel/MeshTestFixtures.h"
#include "tests/OneCore.h"

#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "tessik/simplify/MeshCopy.h"
#include "tessik/simplify/QuadricSimplifier.h"

#include <meshoptimizer.h>

#include <QTest>

#include <atomic>
#include <cfloat>
#include <cmath>

using qel::lod::simplify::QuadricSimplifier;
using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using surfacedistance::IndexedMesh;

// Drives the simplifier through one fixed sequence: copy a loaded mesh, init(), set a target, call
// doOptimization() until the target is met or it returns false, then finish(). Tests that need
// only the result go through simplified(), while those that look at the heap, the abort flag or
// the end of the loop run the steps themselves. Results are checked for consistent links and
// counts, measured against a reference, or reduced to bytes and compared. The declaration below
// lets test rows carry an IndexedMesh, and it must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(IndexedMesh)

namespace {

/// Copies the mesh as "setlod" does and simplifies the copy to the target face count.
CMeshO simplified(const CMeshO &loaded, int target)
{
    CMeshO copy;
    // QVERIFY expands to a bare return, which a function with a return value cannot use, so a
    // failed copy ends the whole run here.
    if (!qel::lod::simplify::copyForSimplification(loaded, copy, nullptr))
        qFatal("copy failed");
    QuadricSimplifier simplifier(copy);
    simplifier.init();
    simplifier.setTargetFaces(target);
    // One call need not reach the target, hence the loop. It also ends when doOptimization()
    // returns false, so the result can have more faces than asked for.
    while (simplifier.doOptimization() && simplifier.faceCount() > target) {
    }
    // The links and live counts of the copy are read by the callers only after this step.
    simplifier.finish();
    return copy;
}

/// Every live face has three corners on live vertices of the same mesh, and the live
/// counts agree with the flags.
void verifyConsistent(const CMeshO &m)
{
    // A failed check returns from this helper only. The test is marked as failed, but its caller
    // goes on with the next line.
    int faces = 0, vertices = 0;
    for (const CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        ++faces;
        for (int j = 0; j < 3; ++j) {
            QVERIFY(f.cV(j) != nullptr);
            // The corner must point into this mesh's own array; a pointer left over from the
            // source mesh would be non-null and live, and only this range check would notice it.
            QVERIFY(f.cV(j) >= m.vert.data() && f.cV(j) < m.vert.data() + m.vert.size());
            QVERIFY(!f.cV(j)->IsD());
        }
    }
    for (const CVertexO &v : m.vert)
        vertices += v.IsD() ? 0 : 1;
    QCOMPARE(faces, m.fn);
    QCOMPARE(vertices, m.vn);
}

/// meshoptimizer's simplification of the same triangles to the same face count, its
/// error bound open.
IndexedMesh meshoptimizerResult(const IndexedMesh &in, std::size_t targetFaces)
{
    // meshoptimizer reads positions as floats. The narrowed array serves only the call, and the
    // result keeps the coordinates of the input.
    std::vector<float> positions(in.xyz.begin(), in.xyz.end());
    IndexedMesh out;
    out.xyz = in.xyz;
    // The output needs room for the worst case, in which nothing is collapsed; the surplus is cut
    // off afterwards.
    out.corners.resize(in.corners.size());
    float error = 0.0f;
    // Targets are counted in indices, so 100 faces are passed as 300. With FLT_MAX as the error
    // bound, the error does not stop the run before the count does. The indices returned refer to
    // the input vertices, which is why the vertex list can be shared unchanged.
    const std::size_t count = meshopt_simplify(out.corners.data(), in.corners.data(), in.corners.size(), positions.data(),
                                               in.vertexCount(), 3 * sizeof(float), targetFaces * 3, FLT_MAX, 0, &error);
    out.corners.resize(count);
    return out;
}

/// Everything of a simplified mesh the threads could get wrong: which elements are left,
/// positions to the bit, corners, face-face links and fans, counts.
QByteArray fingerprint(const CMeshO &m)
{
    QByteArray out;
    // Appends the raw bytes of a value, so even a difference in the last bit of a coordinate
    // changes the fingerprint.
    auto add = [&out](const auto &value) { out.append(reinterpret_cast<const char *>(&value), int(sizeof(value))); };
    add(m.vn);
    add(m.fn);
    // A deleted vertex adds only its flag, because what is left in its other fields is of no
    // interest. The flag itself keeps the position in the array significant.
    for (const CVertexO &v : m.vert) {
        add(v.IsD());
        if (!v.IsD()) {
            add(v.cP());
            add(v.cN());
            // Addresses differ between two meshes, so links are stored as indices, with the
            // largest size_t standing for a null link.
            add(v.VFp() ? m.index(v.VFp()) : std::size_t(-1));
            add(v.VFi());
        }
    }
    for (const CFaceO &f : m.face) {
        add(f.IsD());
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            add(m.index(f.cV(j)));
            add(f.FFp(j) ? m.index(f.FFp(j)) : std::size_t(-1));
            add(f.FFi(j));
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The class has no fields, so each test builds its own meshes and none
// depends on another having run.
class TestQuadricSimplifier : public QObject
{
    Q_OBJECT

private slots:
    void copyKeepsComponentsAndStopsOnAbort();
    void startHoldsEveryEdgeOnceAndStopsOnAbort_data();
    void startHoldsEveryEdgeOnceAndStopsOnAbort();
    void targetIsReached_data();
    void targetIsReached();
    void flatGridKeepsPlaneAndOutline();
    void staleCandidatesDoNotPileUp();
    void errorBesideMeshoptimizer_data();
    void errorBesideMeshoptimizer();
    void deletedElementsOfTheSourceStayOut();
    void awkwardMeshes_data();
    void awkwardMeshes();
    void threadsSimplifyAsOneDoes_data();
    void threadsSimplifyAsOneDoes();
};

void TestQuadricSimplifier::copyKeepsComponentsAndStopsOnAbort()
{
    CMeshO loaded = meshtest::grid(4, 4);
    // The optional components are enabled on the source only, so finding them on the copy shows
    // that the copy enabled them itself. Each value sits on a different face, which would expose a
    // shift in the face order.
    loaded.enableFaceColor();
    loaded.enableFaceQuality();
    loaded.face[3].SetC(qel::scene::Color4b(1, 2, 3, 4));
    loaded.face[5].SetQ(7.5f);
    loaded.face[6].SetFaceSelected();

    CMeshO copy;
    QVERIFY(qel::lod::simplify::copyForSimplification(loaded, copy, nullptr));
    QCOMPARE(copy.fn, loaded.fn);
    QCOMPARE(copy.vn, loaded.vn);
    QVERIFY(copy.hasFaceColor() && copy.hasFaceQuality());
    QVERIFY(copy.face[3].C() == qel::scene::Color4b(1, 2, 3, 4));
    QCOMPARE(copy.face[5].Q(), 7.5f);
    QVERIFY(copy.face[6].IsFaceSelected());
    QVERIFY(copy.hasFFAdjacency() && copy.hasVFAdjacency());
    for (const CFaceO &f : copy.face)
        for (int j = 0; j < 3; ++j) {
            // Looking up the source face by the copy's index also requires that the faces keep
            // their order.
            QCOMPARE(f.cV(j)->cP(), loaded.face[copy.index(f)].cV(j)->cP());
            QVERIFY(f.cV(j) >= copy.vert.data() && f.cV(j) < copy.vert.data() + copy.vert.size());
        }
    // The copy's own topology: fans walk only the copy's faces.
    QCOMPARE(meshtest::fanOf(copy, copy.vert[6]), meshtest::facesUsing(copy, copy.vert[6]));

    // The flag is set before the call, so the outcome does not depend on timing. Only the refusal
    // is checked, not what the stopped copy contains.
    std::atomic<bool> abort{true};
    CMeshO stopped;
    QVERIFY(!qel::lod::simplify::copyForSimplification(loaded, stopped, &abort));
}

void TestQuadricSimplifier::startHoldsEveryEdgeOnceAndStopsOnAbort_data()
{
    QTest::addColumn<int>("cells");
    // The edges are gathered by ranges of vertices on several threads from some 32,000
    // vertices on; below that on one.
    QTest::newRow("one range") << 20;
    // 250 cells a side give 251 x 251 = 63,001 vertices, well past the threshold, while 20 cells
    // give only 441.
    QTest::newRow("several ranges") << 250;
}

void TestQuadricSimplifier::startHoldsEveryEdgeOnceAndStopsOnAbort()
{
    QFETCH(int, cells);
    CMeshO copy;
    // The grid is a temporary that is gone after this statement, so everything below relies on the
    // copy owning its data.
    QVERIFY(qel::lod::simplify::copyForSimplification(meshtest::grid(cells, cells), copy, nullptr));
    {
        // The block ends this simplifier before a second one is set up on the same copy. No
        // collapse runs in between, so both start from the same mesh.
        QuadricSimplifier simplifier(copy);
        QVERIFY(simplifier.init());
        // A grid of n x n cells has 3 n^2 + 2 n edges, each a candidate once at the start.
        QCOMPARE(simplifier.heapSize(), std::size_t(3 * cells * cells + 2 * cells));
    }
    QuadricSimplifier stopped(copy);
    std::atomic<bool> abort{true};
    QVERIFY(!stopped.init(&abort));
}

void TestQuadricSimplifier::targetIsReached_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expected");
    // Each collapse inside the grid removes two faces, so the count lands on the target
    // or one below it.
    QTest::newRow("grid to half") << 20 << 400 << 400;
    QTest::newRow("grid to 1 percent") << 20 << 8 << 8;
    QTest::newRow("grid to the minimum") << 20 << 2 << 2;
    // 5 x 5 cells make 50 faces, which is already below the target, so the loop must end without
    // collapsing the mesh.
    QTest::newRow("target above the face count") << 5 << 1000 << 50;
}

void TestQuadricSimplifier::targetIsReached()
{
    QFETCH(int, cells);
    QFETCH(int, target);
    QFETCH(int, expected);
    const CMeshO result = simplified(meshtest::grid(cells, cells), target);
    // The lower bound catches a run that overshoots: for a target of 400, only 399 and 400 pass.
    QVERIFY(result.fn <= expected && result.fn >= expected - 1);
    verifyConsistent(result);
    // Removed elements stay in the arrays, flagged.
    QCOMPARE(int(result.face.size()), 2 * cells * cells);
}

void TestQuadricSimplifier::flatGridKeepsPlaneAndOutline()
{
    const CMeshO result = simplified(meshtest::grid(100, 100), 200);
    QVERIFY(result.fn <= 200);
    verifyConsistent(result);
    double area = 0.0;
    // Half the z part of the cross product is a signed area: corners (0,0), (1,0), (1,1) give 0.5,
    // and the reverse order gives -0.5. Summed over a patch without holes, this is the area inside
    // the outline, so a border that has moved inwards shows up as a smaller total.
    for (const CFaceO &f : result.face)
        if (!f.IsD())
            area += ((f.cP(1) - f.cP(0)) ^ (f.cP(2) - f.cP(0)))[2] / 2.0;
    for (const CVertexO &v : result.vert) {
        if (v.IsD())
            continue;
        QVERIFY2(std::fabs(v.cP()[2]) < 1e-9, "a vertex left the plane");
        QVERIFY2(v.cP()[0] > -1e-9 && v.cP()[0] < 100 + 1e-9 && v.cP()[1] > -1e-9 && v.cP()[1] < 100 + 1e-9,
                 "a vertex left the outline");
    }
    // The border planes hold the corners, so the surface still covers the whole square.
    QVERIFY2(std::fabs(area - 10000.0) < 1e-6, qPrintable(QString::number(area)));
}

void TestQuadricSimplifier::staleCandidatesDoNotPileUp()
{
    // A closed surface has one live candidate per edge, 1.5 per face; each collapse makes
    // stale about as many as it pushes. Left in the heap they are popped one sift each, and
    // a run to a tenth once ended with more than four entries per face.
    CMeshO copy;
    QVERIFY(qel::lod::simplify::copyForSimplification(lodtest::toMesh(lodtest::sphere(80, 160)), copy, nullptr));
    QuadricSimplifier simplifier(copy);
    QVERIFY(simplifier.init());
    // Fixed once before the loop, so the goal cannot move while faces are being removed.
    const int target = copy.fn / 10;
    simplifier.setTargetFaces(target);
    while (simplifier.doOptimization() && simplifier.faceCount() > target) {
    }
    QVERIFY(simplifier.faceCount() <= target);
    // Measured before finish(), at the end of the collapses. For 1,000 faces, 1,500 entries are
    // live edges, so the upper limit leaves room for fewer than 1,000 stale ones.
    const double perFace = double(simplifier.heapSize()) / simplifier.faceCount();
    QVERIFY2(perFace >= 1.5 && perFace < 2.5, qPrintable(QString::number(perFace)));
    simplifier.finish();
    verifyConsistent(copy);
}

void TestQuadricSimplifier::errorBesideMeshoptimizer_data()
{
    QTest::addColumn<IndexedMesh>("mesh");
    QTest::newRow("sphere") << lodtest::sphere(80, 160);
    QTest::newRow("sample jaw") << lodtest::sampleJaw();
}

void TestQuadricSimplifier::errorBesideMeshoptimizer()
{
    QFETCH(IndexedMesh, mesh);
    QVERIFY2(!mesh.corners.empty(), "the mesh could not be made");
    const std::size_t faces = mesh.corners.size() / 3;
    // Rounded up, so 1,005 faces give a target of 101. Both simplifiers get the same number.
    const int target = int(std::ceil(double(faces) * 0.1));

    const CMeshO ours = simplified(lodtest::toMesh(mesh), target);
    verifyConsistent(ours);
    const IndexedMesh oursIndexed = surfacedistance::fromMesh(ours);
    const IndexedMesh reference = meshoptimizerResult(mesh, std::size_t(target));

    // Each direction sees a different error: from the original to the result, detail that was
    // lost; from the result to the original, surface that strays from where it was.
    const auto oursTo = surfacedistance::oneSided(mesh, oursIndexed);
    const auto oursFrom = surfacedistance::oneSided(oursIndexed, mesh);
    const auto refTo = surfacedistance::oneSided(mesh, reference);
    const auto refFrom = surfacedistance::oneSided(reference, mesh);
    // Put together before the checks, so whichever limit fails, the message shows all the figures
    // of both simplifiers.
    const QString figures = QStringLiteral("faces %1 / %2; original->simplified max %3 / %4 mean %5 / %6; "
                                           "simplified->original max %7 / %8 mean %9 / %10 (ours / meshoptimizer)")
                                .arg(ours.fn)
                                .arg(reference.corners.size() / 3)
                                .arg(oursTo.max)
                                .arg(refTo.max)
                                .arg(oursTo.mean)
                                .arg(refTo.mean)
                                .arg(oursFrom.max)
                                .arg(refFrom.max)
                                .arg(oursFrom.mean)
                                .arg(refFrom.mean);
    qInfo("%s", qPrintable(figures));
    QVERIFY(ours.fn <= target);
    // The limits are relative to the reference on the same mesh: if its error is 0.02, ours may be
    // up to 0.03.
    QVERIFY2(oursTo.max <= 1.5 * refTo.max, qPrintable(figures));
    QVERIFY2(oursTo.mean <= 1.5 * refTo.mean, qPrintable(figures));
    QVERIFY2(oursFrom.max <= 1.5 * refFrom.max, qPrintable(figures));
    QVERIFY2(oursFrom.mean <= 1.5 * refFrom.mean, qPrintable(figures));
}

void TestQuadricSimplifier::deletedElementsOfTheSourceStayOut()
{
    CMeshO loaded = meshtest::grid(10, 10);
    loaded.deleteFace(loaded.face[0]);
    loaded.deleteFace(loaded.face[1]);
    const CMeshO result = simplified(loaded, 50);
    // Faces 0 and 1 can be looked up by their old index because the copy keeps the slots of
    // deleted faces, flagged, instead of closing the gaps.
    QVERIFY(result.face[0].IsD() && result.face[1].IsD());
    QVERIFY(result.fn <= 50);
    verifyConsistent(result);
}

void TestQuadricSimplifier::awkwardMeshes_data()
{
    QTest::addColumn<QVector<double>>("xyz");
    QTest::addColumn<QVector<int>>("corners");
    QTest::addColumn<int>("target");
    // Four corners of a unit square and a fifth point that no row using this list refers to, so
    // each of those rows also has an isolated vertex.
    const QVector<double> square{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5};
    QTest::newRow("three faces to two") << QVector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0}
                                        << QVector<int>{0, 1, 2, 0, 2, 3, 1, 4, 2} << 2;
    // The first four points lie on one line, so the first two faces have no area, while the last
    // two do.
    QTest::newRow("zero-area faces") << QVector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 1, 1, 0}
                                     << QVector<int>{0, 1, 2, 1, 2, 3, 0, 3, 4, 0, 1, 4} << 2;
    // The last face is the second triangle again with its corners rotated, so it is a duplicate
    // that a plain comparison of corner lists would miss.
    QTest::newRow("duplicate faces") << square << QVector<int>{0, 1, 2, 0, 1, 2, 0, 2, 3, 0, 2, 3, 2, 3, 0} << 2;
    QTest::newRow("repeated corners") << square << QVector<int>{0, 0, 1, 1, 1, 2, 0, 2, 3, 3, 3, 3, 0, 1, 2} << 2;
    // All four faces share the edge between vertices 0 and 1, where a manifold edge has at most
    // two.
    QTest::newRow("non-manifold edge") << QVector<double>{0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1, 0.5, 0, -1}
                                       << QVector<int>{0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5} << 2;
    QTest::newRow("isolated vertex") << square << QVector<int>{0, 1, 2, 0, 2, 3} << 2;
    QTest::newRow("all in one point") << QVector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}
                                      << QVector<int>{0, 1, 2, 0, 2, 3, 1, 2, 3} << 2;
    // Each of the three faces touches the NaN vertex, the infinite one or both, so no face has a
    // usable plane.
    QTest::newRow("not a number") << QVector<double>{0, 0, 0, NAN, 0, 0, 1, 1, 0, 0, 1, INFINITY}
                                  << QVector<int>{0, 1, 2, 0, 2, 3, 1, 3, 2} << 2;
    QTest::newRow("one face") << square << QVector<int>{0, 1, 2} << 2;
    QTest::newRow("no faces") << square << QVector<int>{} << 2;
}

void TestQuadricSimplifier::awkwardMeshes()
{
    QFETCH(QVector<double>, xyz);
    QFETCH(QVector<int>, corners);
    QFETCH(int, target);
    CMeshO loaded = meshtest::build(xyz, corners);
    CMeshO copy;
    QVERIFY(qel::lod::simplify::copyForSimplification(loaded, copy, nullptr));
    QuadricSimplifier simplifier(copy);
    simplifier.init();
    simplifier.setTargetFaces(target);
    int rounds = 0;
    // Kept outside the loop, because the check after it must know which of the two conditions
    // ended the run.
    bool candidatesLeft = true;
    // The limit turns an endless run into a failure: the hundredth round that neither reaches the
    // target nor runs out of candidates fails the test.
    while ((candidatesLeft = simplifier.doOptimization()) && simplifier.faceCount() > target)
        QVERIFY2(++rounds < 100, "the simplification does not end");
    // Either the target is reached or nothing is left to collapse.
    QVERIFY(simplifier.faceCount() <= target || !candidatesLeft);
    simplifier.finish();
    QCOMPARE(copy.fn, simplifier.faceCount());
    verifyConsistent(copy);
}

void TestQuadricSimplifier::threadsSimplifyAsOneDoes_data()
{
    // Over 65,536 faces and 32,768 vertices: the copy, the start and the end split them
    // over threads wherever two cores can be used.
    QTest::addColumn<IndexedMesh>("mesh");
    QTest::addColumn<bool>("withGaps");
    QTest::newRow("closed sphere") << lodtest::sphere(180, 240) << false;
    IndexedMesh bumpy;
    const int side = 200;
    // 201 points a side make 40,401 vertices and 80,000 faces, enough to pass both thresholds.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            bumpy.xyz.insert(bumpy.xyz.end(), {double(x), double(y), std::sin(0.3 * x) * std::cos(0.2 * y)});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // A row holds side + 1 points, so the first cell has a = 0, b = 1, c = 202 and d =
            // 201. Its two triangles share the diagonal from a to c and wind the same way.
            const unsigned a = unsigned(y * (side + 1) + x), b = a + 1, c = a + side + 2, d = a + side + 1;
            bumpy.corners.insert(bumpy.corners.end(), {a, b, c, a, c, d});
        }
    // Deleted faces, and a deleted vertex with its faces, leave holes with borders inside.
    QTest::newRow("open grid with gaps") << bumpy << true;
}

void TestQuadricSimplifier::threadsSimplifyAsOneDoes()
{
    QFETCH(IndexedMesh, mesh);
    QFETCH(bool, withGaps);
    CMeshO loaded = lodtest::toMesh(mesh);
    if (withGaps) {
        // The step spreads 81 single-face holes over the 80,000 faces.
        for (std::size_t i = 0; i < loaded.face.size(); i += 997)
            loaded.deleteFace(loaded.face[i]);
        CVertexO &middle = loaded.vert[loaded.vert.size() / 2];
        // The faces around the vertex go first, since a live face must not have a corner on a
        // deleted vertex.
        for (CFaceO &f : loaded.face)
            if (f.V(0) == &middle || f.V(1) == &middle || f.V(2) == &middle)
                loaded.deleteFace(f);
        loaded.deleteVertex(middle);
    }
    // Rebuilt after the deletions, so the links reflect the new holes, and before both runs, so
    // they start from the same input.
    qel::scene::mesh::updateTopology(loaded);
    const int target = loaded.fn / 10;

    if (testsupport::usableCoreCount() < 2)
        QSKIP("one core: nothing is split over threads here");
    CMeshO alone;
    // Confining the calling thread to one core makes the first run single-threaded; the second may
    // use every core available.
    QVERIFY(testsupport::onOneCore([&] { alone = simplified(loaded, target); }));
    const CMeshO shared = simplified(loaded, target);

    verifyConsistent(shared);
    QVERIFY(shared.fn <= target);
    // The two meshes lie at different addresses, but the fingerprints hold indices and values, so
    // they can be compared byte for byte.
    QVERIFY(fingerprint(alone) == fingerprint(shared));
}

// Provides main() with a QCoreApplication and no GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(TestQuadricSimplifier)
#include "tst_quadricsimplifier.moc"
