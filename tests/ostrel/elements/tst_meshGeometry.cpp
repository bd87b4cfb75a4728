/*
 * Checks the mesh algorithms for normals, bounding boxes and transforms on tiny meshes whose
 * results can be worked out by hand. A test sets up a small mesh, runs an algorithm on it and
 * reads the result back from the vertices, faces or box. Marker or stale values are planted
 * beforehand where a test must show that something was replaced or left alone. The tests share no
 * mesh, so none depends on what another one did.
 */
#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshPosition.h"

#include <QtTest>

#include <cmath>

using namespace qel::scene;
using namespace meshtest;

// The data tables carry these types in a QVariant, which needs them declared as metatypes.
Q_DECLARE_METATYPE(Eigen::Matrix4d)
Q_DECLARE_METATYPE(qel::scene::Point3d)

namespace {

// The tolerance is an absolute distance, so it suits only coordinates of small size like the ones
// used here.
bool near(const Point3d &a, const Point3d &b, double eps = 1e-12)
{
    return (a - b).Norm() <= eps;
}

// Returns a QByteArray because it converts to the const char * that QVERIFY2 takes. Numbers print
// with six significant digits, so a smaller deviation does not show in the message.
QByteArray text(const Point3d &p)
{
    return QByteArray::number(p[0]) + ", " + QByteArray::number(p[1]) + ", " + QByteArray::number(p[2]);
}

} // namespace

class TestMeshGeometry : public QObject
{
    Q_OBJECT

private slots:
    void faceNormals();
    void vertexNormalsAreAreaWeighted();
    void lockedAndDeletedVerticesKeepTheirNormals();
    void boundingBox_data();
    void boundingBox();
    void transform_data();
    void transform();
};

void TestMeshGeometry::faceNormals()
{
    // Faces 0 and 1 use the same corners in opposite order, so their normals are opposite. Vertex
    // 3 lies on vertex 0, which leaves face 2 without area. For face 0 the edges (2, 0, 0) and (0,
    // 3, 0) have the cross product (0, 0, 6).
    CMeshO m = build({0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0}, {0, 1, 2, 0, 2, 1, 0, 1, 3});
    mesh::updateFaceNormals(m);
    QCOMPARE(m.face[0].N(), Point3d(0, 0, 6)); // twice the area
    mesh::updateFaceNormalsNormalized(m);
    QCOMPARE(m.face[0].N(), Point3d(0, 0, 1));
    QCOMPARE(m.face[1].N(), Point3d(0, 0, -1));
    // A face without area keeps a zero normal rather than NaN.
    QCOMPARE(m.face[2].N(), Point3d(0, 0, 0));
}

void TestMeshGeometry::vertexNormalsAreAreaWeighted()
{
    // Two faces meet at the edge 0-1 at a right angle; the one in z = 0 is four times
    // larger, so the shared vertices lean towards +z (the other face faces +y).
    CMeshO m = build({0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1}, {0, 1, 2, 1, 0, 3});
    // The cross products of the two faces are (0, 0, 4) and (0, 1, 0), so the shared vertices sum
    // to (0, 1, 4). Equal weights would give the direction (0, 1, 1) instead.
    mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    const Point3d expected = Point3d(0, 1, 4).normalized();
    QVERIFY2(near(m.vert[0].N(), expected), text(m.vert[0].N()));
    QVERIFY(near(m.vert[1].N(), expected));
    // Vertices 2 and 3 belong to one face each and take over its direction.
    QVERIFY(near(m.vert[2].N(), Point3d(0, 0, 1)));
    QVERIFY(near(m.vert[3].N(), Point3d(0, 1, 0)));
    QVERIFY(near(m.face[0].N(), Point3d(0, 0, 1)));
    QVERIFY(near(m.face[1].N(), Point3d(0, 1, 0)));
}

void TestMeshGeometry::lockedAndDeletedVerticesKeepTheirNormals()
{
    CMeshO m = quad();
    // The markers are not of unit length, so even a mere normalisation would change them.
    m.vert[1].N() = Point3d(7, 7, 7);
    m.vert[1].setFlag(CVertexO::NOTWRITE);
    m.vert[3].N() = Point3d(5, 5, 5);
    m.deleteVertex(m.vert[3]);
    m.deleteFace(m.face[1]);
    mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    QCOMPARE(m.vert[1].N(), Point3d(7, 7, 7));
    QCOMPARE(m.vert[3].N(), Point3d(5, 5, 5));
    QCOMPARE(m.vert[0].N(), Point3d(0, 0, 1));
}

void TestMeshGeometry::boundingBox_data()
{
    QTest::addColumn<QVector<double>>("xyz");
    QTest::addColumn<QVector<int>>("deleted");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QVector<double>>("minMax");

    // An empty box has its minimum above its maximum on each axis, here 1 and -1.
    QTest::newRow("no vertex") << QVector<double>{} << QVector<int>{} << true
                               << QVector<double>{1, 1, 1, -1, -1, -1};
    QTest::newRow("one vertex sets both corners")
        << QVector<double>{3, -4, 5} << QVector<int>{} << false
        << QVector<double>{3, -4, 5, 3, -4, 5};
    // Deleting index 0 leaves (0, 0, 0) and (1, 2, -3). If it still counted, the maximum would be
    // (100, 100, 100).
    QTest::newRow("deleted vertices do not count")
        << QVector<double>{100, 100, 100, 0, 0, 0, 1, 2, -3} << QVector<int>{0} << false
        << QVector<double>{0, 0, -3, 1, 2, 0};
    QTest::newRow("only deleted vertices give an empty box")
        << QVector<double>{1, 2, 3} << QVector<int>{0} << true
        << QVector<double>{1, 1, 1, -1, -1, -1};
}

void TestMeshGeometry::boundingBox()
{
    QFETCH(QVector<double>, xyz);
    QFETCH(QVector<int>, deleted);
    QFETCH(bool, empty);
    QFETCH(QVector<double>, minMax);

    CMeshO m = build(xyz, {});
    for (int i : deleted)
        m.deleteVertex(m.vert[std::size_t(i)]);
    m.bbox.Add(Point3d(1000, 1000, 1000)); // a stale box must be replaced
    mesh::updateBoundingBox(m);
    QCOMPARE(m.bbox.IsNull(), empty);
    QCOMPARE(m.bbox.min, Point3d(minMax[0], minMax[1], minMax[2]));
    QCOMPARE(m.bbox.max, Point3d(minMax[3], minMax[4], minMax[5]));
}

void TestMeshGeometry::transform_data()
{
    QTest::addColumn<Eigen::Matrix4d>("matrix");
    QTest::addColumn<Point3d>("movedCorner");
    QTest::addColumn<Point3d>("normal");

    Eigen::Matrix4d translation = Eigen::Matrix4d::Identity();
    // The corner that transform() checks starts at (1, 0, 0), so it ends at (1 - 1, 0 + 2, 0 + 3).
    translation.block<3, 1>(0, 3) << -1, 2, 3;
    QTest::newRow("translation moves points, not normals")
        << translation << Point3d(0, 2, 3) << Point3d(0.6, 0.8, 0);

    Eigen::Matrix4d rotation = Eigen::Matrix4d::Identity();
    // The values fill the block row by row and map (x, y, z) to (-y, x, z), which takes the normal
    // (0.6, 0.8, 0) to (-0.8, 0.6, 0).
    rotation.topLeftCorner<3, 3>() << 0, -1, 0, 1, 0, 0, 0, 0, 1; // 90 degrees about z
    QTest::newRow("rotation turns both") << rotation << Point3d(0, 1, 0) << Point3d(-0.8, 0.6, 0);

    Eigen::Matrix4d scaling = Eigen::Matrix4d::Identity();
    scaling.diagonal() << 2, 1, 1, 1;
    // The plane 0.6 x + 0.8 y = c stretched along x has the normal (0.3, 0.8) scaled.
    QTest::newRow("non-uniform scaling keeps normals perpendicular and unit")
        << scaling << Point3d(2, 0, 0) << Point3d(0.3, 0.8, 0).normalized();
}

void TestMeshGeometry::transform()
{
    QFETCH(Eigen::Matrix4d, matrix);
    QFETCH(Point3d, movedCorner);
    QFETCH(Point3d, normal);

    // The face names vertex 1 twice and has no area, so its expected normal cannot be recomputed
    // from positions. The stored normal itself has to be transformed.
    CMeshO m = build({1, 0, 0, 0, 0, 0, 9, 9, 9}, {0, 1, 1});
    m.vert[0].N() = Point3d(0.6, 0.8, 0);
    m.face[0].N() = Point3d(0.6, 0.8, 0);
    m.deleteVertex(m.vert[2]);
    mesh::transformPositions(m, matrix, true);
    QVERIFY2(near(m.vert[0].P(), movedCorner), text(m.vert[0].P()));
    QVERIFY2(near(m.vert[0].N(), normal), text(m.vert[0].N()));
    QVERIFY(near(m.face[0].N(), normal));
    // A deleted vertex keeps its place in the array and its position. The translation row would
    // otherwise have moved it to (8, 11, 12).
    QCOMPARE(m.vert[2].P(), Point3d(9, 9, 9));
}

QTEST_GUILESS_MAIN(TestMeshGeometry)
#include "tst_meshGeometry.moc"
