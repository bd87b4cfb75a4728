// The minimum of a quadric: the quick bounds that decide most matrices without their
// eigenvalues must give exactly the eigenvalues' answer, also for matrices right at the
// singularity bound, at any scale, so that a simplification keeps its result to the bit.

#include "tessik/simplify/Quadric.h"

#include <Eigen/Dense>

#include <QTest>

#include <cmath>
#include <random>

using qel::lod::simplify::Quadric;
using qel::scene::Point3d;

namespace {

/// Smallest eigenvalue over the largest below which the minimum is refused.
constexpr double Bound = 1e-3;

/// The answer taken from the eigenvalues themselves, and the solve the minimum uses.
bool byEigenvalues(const Quadric &q, Point3d &x)
{
    Eigen::Matrix3d a;
    a << q.a11, q.a12, q.a13, q.a12, q.a22, q.a23, q.a13, q.a23, q.a33;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
    eigen.computeDirect(a, Eigen::EigenvaluesOnly);
    const Eigen::Vector3d &values = eigen.eigenvalues();
    if (!(values[2] > 0.0) || !(values[0] > Bound * values[2]))
        return false;
    const Eigen::Vector3d solution = a.ldlt().solve(-Eigen::Vector3d(q.b1, q.b2, q.b3));
    if (!solution.allFinite())
        return false;
    x = Point3d(solution[0], solution[1], solution[2]);
    return true;
}

/// A quadric whose matrix has the given eigenvalues along random directions.
Quadric withEigenvalues(std::mt19937 &random, double l0, double l1, double l2)
{
    std::normal_distribution<double> normal;
    const Eigen::Quaterniond turn = Eigen::Quaterniond(normal(random), normal(random), normal(random), normal(random)).normalized();
    const Eigen::Matrix3d r = turn.toRotationMatrix();
    const Eigen::Matrix3d a = r * Eigen::Vector3d(l0, l1, l2).asDiagonal() * r.transpose();
    Quadric q;
    q.a11 = a(0, 0);
    q.a12 = a(0, 1);
    q.a13 = a(0, 2);
    q.a22 = a(1, 1);
    q.a23 = a(1, 2);
    q.a33 = a(2, 2);
    q.b1 = normal(random) * l2;
    q.b2 = normal(random) * l2;
    q.b3 = normal(random) * l2;
    return q;
}

} // namespace

class TestQuadric : public QObject
{
    Q_OBJECT

private slots:
    void minimumAgreesWithTheEigenvalues_data();
    void minimumAgreesWithTheEigenvalues();
    void sumsOfPlanesAgreeWithTheEigenvalues();
};

void TestQuadric::minimumAgreesWithTheEigenvalues_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("middle");
    // The scales of a millimetre mesh's area-weighted planes and far beyond; the middle
    // eigenvalue from as large as the largest (a corner) to as small as the smallest (a
    // flat patch), where the bounds are loosest.
    for (double scale : {1e-20, 1e-6, 1.0, 1e12})
        for (double middle : {1.0, 0.1, 1e-3})
            QTest::newRow(qPrintable(QStringLiteral("scale %1, middle %2").arg(scale).arg(middle))) << scale << middle;
}

void TestQuadric::minimumAgreesWithTheEigenvalues()
{
    QFETCH(double, scale);
    QFETCH(double, middle);
    std::mt19937 random(7);
    // The smallest eigenvalue right at the bound, a hair either side of it, and clearly
    // either side; also zero and slightly negative (rounding of a flat patch's sum).
    const double offsets[] = {0.0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9, -1e-9, 1e-7, -1e-7, 1e-6, -1e-6, 1e-3, -1e-3, 0.5, -0.5, 10.0, -1.0, -1.001};
    int agreed = 0;
    for (int round = 0; round < 40; ++round)
        for (double offset : offsets) {
            const double smallest = Bound * (1.0 + offset) * std::min(1.0, middle * 1000.0);
            const Quadric q = withEigenvalues(random, smallest * scale, std::max(middle, smallest) * scale, scale);
            Point3d expected(0, 0, 0), got(0, 0, 0);
            const bool expectedFound = byEigenvalues(q, expected);
            const bool found = q.minimum(got);
            QCOMPARE(found, expectedFound);
            if (found)
                QVERIFY(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2]);
            ++agreed;
        }
    QCOMPARE(agreed, 40 * int(sizeof(offsets) / sizeof(offsets[0])));
}

void TestQuadric::sumsOfPlanesAgreeWithTheEigenvalues()
{
    // As the simplifier builds them: a few planes of small faces on patches from flat to
    // sharply curved, so the smallest eigenvalue ranges on both sides of the bound.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> size(1e-3, 1e-1);
    const double spreads[] = {0.01, 0.03, 0.1, 0.3, 1.0};
    int found = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        Quadric q;
        const int planes = 2 + int(random() % 10);
        const double spread = spreads[round % 5];
        auto tilt = [&](std::mt19937 &r) { return spread * unit(r); };
        for (int k = 0; k < planes; ++k) {
            const double area = size(random) * size(random);
            Point3d n(tilt(random), tilt(random), 1.0);
            n = n * (area / n.Norm());
            q += Quadric::byPlane(n, n * Point3d(tilt(random), tilt(random), tilt(random)));
        }
        Point3d expected(0, 0, 0), got(0, 0, 0);
        const bool expectedFound = byEigenvalues(q, expected);
        QCOMPARE(q.minimum(got), expectedFound);
        if (expectedFound) {
            QVERIFY(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2]);
            ++found;
        } else {
            ++refused;
        }
    }
    // Both answers occur, so the comparison covered both sides of the bound.
    QVERIFY(found > 100 && refused > 100);
}

QTEST_APPLESS_MAIN(TestQuadric)
#include "tst_quadric.moc"
