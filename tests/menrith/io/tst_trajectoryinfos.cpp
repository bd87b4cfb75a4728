// "trajectory/infos.xml": the writer's exact bytes, the readers of every version, and
// entries that are refused whole (the caller then keeps what it had).
#include "kernel/util/VyrPointer.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/io/TrajectoryInfosXml.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

#include <QDataStream>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace qel::trajectory;
using Matrix4 = qel::math::Matrix<double, 4, 4>;

namespace {

Point point(double x, double y, double z)
{
    Point p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = 1.0;
    return p;
}

QByteArray document(const QByteArray &version, const QByteArray &body)
{
    return "<?xml version=\"1.0\"?><trajectoryinfos version=\"" + version + "\">" + body + "</trajectoryinfos>";
}

// Builds the binary form read by readPoints and readAdvanced: a 32-bit count, then the raw
// doubles. The count is written as given and not taken from values, so a test can declare more or
// fewer entries than follow. Two points are 4 + 2 * 3 * 8 = 52 bytes.
QByteArray legacyPoints(qint32 count, const std::vector<double> &values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes the same whichever Qt the test is built with.
    out.setVersion(12);
    out << count;
    for (double v : values)
        out << v;
    return bytes;
}

// QCOMPARE on doubles allows a small relative difference, so an exact round trip has to be checked
// on the bytes. This also tells 0.0 from -0.0, which == does not.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

} // namespace

class TestTrajectoryInfos : public QObject
{
    Q_OBJECT

private slots:
    void theWriterWritesTheCurrentVersion()
    {
        qel::util::VyrPointer<qel::scene::SceneElement> upper(new qel::scene::trajectory::ScenePathPoint(QStringLiteral("upper")));
        TrajectoryInfo simple;
        simple.setSceneElement(upper.get());
        simple.setLambda(0.05);
        // Neither 1/3 nor 1e-20 has an exact binary form, so a writer with too few digits would
        // change them and the bit comparison below would fail.
        const PointList points{point(0.1, 0, -1), point(1.0 / 3.0, 2, 1e-20)};
        MatrixMapList maps(2);
        maps[0].emplace(upper, Matrix4::identity());
        maps[1].emplace(upper, Matrix4::translation(1.0 / 3.0, 2, 1e-20));
        DeltaMap deltas;
        deltas.emplace(upper, point(0.25, 0, 0));
        const ProperMotionFlags flags{false, true};
        simple.setPointsAndMatricies(&points, &maps, &deltas, &flags);
        AdvancedTrajectoryInfo advanced;

        const QByteArray written = infos::write(0, simple, advanced, 0, -1);
        // The whole text counts, with indentation, DOCTYPE and the final line break. Coordinates
        // carry up to 18 significant digits, so 0.1 becomes 0.100000000000000006 while 0.25 stays
        // short; lambda is written in a shorter form. A matrix goes out column by column, with the
        // translation in column 3.
        const QByteArray golden = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qeltrajectory>
<trajectoryinfos version="0.6">
    <mode>0</mode>
    <simpletrajectory>
        <lambda>0.05</lambda>
        <visible>0</visible>
        <position>0</position>
        <activeelement>upper</activeelement>
        <timesteps points="2" elementmatrices="2">
            <timestep t="0">
                <point x="0.100000000000000006" y="0" z="-1"/>
                <propermotioninfo haspm="0"/>
                <elementmatrices>
                    <elementmatrix referencename="upper">
                        <column c="0" x="1" y="0" z="0" h="0"/>
                        <column c="1" x="0" y="1" z="0" h="0"/>
                        <column c="2" x="0" y="0" z="1" h="0"/>
                        <column c="3" x="0" y="0" z="0" h="1"/>
                    </elementmatrix>
                </elementmatrices>
            </timestep>
            <timestep t="1">
                <point x="0.333333333333333315" y="2" z="9.99999999999999945e-21"/>
                <propermotioninfo haspm="1"/>
                <elementmatrices>
                    <elementmatrix referencename="upper">
                        <column c="0" x="1" y="0" z="0" h="0"/>
                        <column c="1" x="0" y="1" z="0" h="0"/>
                        <column c="2" x="0" y="0" z="1" h="0"/>
                        <column c="3" x="0.333333333333333315" y="2" z="9.99999999999999945e-21" h="1"/>
                    </elementmatrix>
                </elementmatrices>
            </timestep>
        </timesteps>
        <deltas count="1">
            <delta elementname="upper" x="0.25" y="0" z="0"/>
        </deltas>
    </simpletrajectory>
</trajectoryinfos>
)";
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(golden));

        // Read back: the doubles come back bit for bit.
        infos::Document read;
        QString error;
        QVERIFY2(infos::read(written, &read, &error), qPrintable(error));
        QCOMPARE(read.version, QStringLiteral("0.6"));
        QVERIFY(read.simple.present && !read.advanced.present);
        QCOMPARE(read.simple.points.size(), std::size_t(2));
        // The entry stores x, y and z only, so the fourth component compared here is the 1 that
        // the reader fills in itself.
        for (int i = 0; i < 4; ++i)
            QVERIFY(sameBits(read.simple.points[1][i], points[1][i]));
        // Elements lie column by column: index 12 is 3 * 4 + 0, the x of column 3, which holds the
        // translation.
        QVERIFY(sameBits(read.simple.matrices[1].at(QStringLiteral("upper"))[12], 1.0 / 3.0));
        QCOMPARE(read.simple.flags, flags);
        QCOMPARE(read.simple.deltas.size(), std::size_t(1));
        QCOMPARE(read.simple.visible, 0);
        QCOMPARE(read.simple.position, qint64(0));
        QCOMPARE(read.simple.elementName, QStringLiteral("upper"));
    }

    // The mode is written even when neither result holds anything. The bare names are searched
    // for, so an opening tag, a closing tag or an empty element would each fail the test.
    void anEmptyControllerWritesOnlyTheMode()
    {
        TrajectoryInfo simple;
        AdvancedTrajectoryInfo advanced;
        const QByteArray written = infos::write(1, simple, advanced, 1, 1);
        QVERIFY(written.contains("<mode>1</mode>"));
        QVERIFY(!written.contains("simpletrajectory") && !written.contains("advancedtrajectory"));
    }

    void versionsAreReadByTheirRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("mode");        // -1: none
        QTest::addColumn<double>("lambda");   // simple part's, -1: none
        QTest::addColumn<QString>("element"); // simple part's
        QTest::addColumn<QString>("advancedElement");
        QTest::addColumn<int>("points");      // -1: no lists handed over

        // The declared three points are ignored here: this version hands over no lists, hence -1
        // and not 3. The simple name comes from activeelement, the advanced one from
        // targetelement.
        QTest::newRow("0.3 names and lambda only")
            << document("0.3", "<mode>1</mode><simpletrajectory><lambda>0.125</lambda><activeelement>a</activeelement>"
                               "<timesteps points=\"3\" elementmatrices=\"0\"/></simpletrajectory>"
                               "<advancedtrajectory><targetelement>b</targetelement></advancedtrajectory>")
            << "0.3" << 1 << 0.125 << "a" << "b" << -1;
        // The list takes its size from the declared count: two points, although only timestep 1 is
        // given.
        QTest::newRow("0.4 points without matrices")
            << document("0.4", "<simpletrajectory><lambda>0.5</lambda><timesteps points=\"2\" elementmatrices=\"0\">"
                               "<timestep t=\"1\"><point x=\"1\" y=\"2\" z=\"3\"/></timestep></timesteps>"
                               "</simpletrajectory>")
            << "0.4" << -1 << 0.5 << "" << "" << 2;
        // A block without timesteps still counts as present and hands over empty lists, hence 0
        // points and not -1.
        QTest::newRow("0.5 lambda as a double")
            << document("0.5", "<simpletrajectory><lambda>0.1000000000000000055</lambda></simpletrajectory>")
            << "0.5" << -1 << 0.1 << "" << "" << 0;
        // The mode in the text is not taken, and lambda and activeelement land in the simple part
        // even though they stand inside the advanced block.
        QTest::newRow("unknown version: lambda and activeelement only")
            << document("0.9", "<mode>1</mode><advancedtrajectory><lambda>2</lambda><activeelement>c</activeelement>"
                               "<timesteps triangles=\"1\"/></advancedtrajectory>")
            << "" << -1 << 2.0 << "c" << "" << -1;
        QTest::newRow("another root")
            << QByteArray("<other><lambda>3</lambda><targetelement>x</targetelement></other>")
            << "" << -1 << 3.0 << "" << "" << -1;
    }

    void versionsAreReadByTheirRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(int, mode);
        QFETCH(double, lambda);
        QFETCH(QString, element);
        QFETCH(QString, advancedElement);
        QFETCH(int, points);
        infos::Document read;
        QString error;
        QVERIFY2(infos::read(bytes, &read, &error), qPrintable(error));
        QCOMPARE(read.version, version);
        QCOMPARE(read.hasMode ? read.mode : -1, mode);
        QCOMPARE(read.simple.hasLambda ? read.simple.lambda : -1.0, lambda);
        QCOMPARE(read.simple.elementName, element);
        QCOMPARE(read.advanced.elementName, advancedElement);
        QCOMPARE(read.simple.present ? int(read.simple.points.size()) : -1, points);
        QVERIFY(!read.advanced.present);
    }

    // With two declared steps the valid t are 0 and 1. Steps -1 and 2 lie just outside on either
    // side; they are dropped without failing the read, so neither 9 nor 8 may turn up.
    void timestepsOutsideTheDeclaredCountChangeNothing()
    {
        infos::Document read;
        QString error;
        QVERIFY(infos::read(document("0.6", "<simpletrajectory><timesteps points=\"2\" elementmatrices=\"2\">"
                                            "<timestep t=\"-1\"><point x=\"9\" y=\"9\" z=\"9\"/></timestep>"
                                            "<timestep t=\"2\"><point x=\"8\" y=\"8\" z=\"8\"/></timestep>"
                                            "<timestep t=\"0\"><point x=\"1\" y=\"1\" z=\"1\"/></timestep>"
                                            "<timestep t=\"1\"/></timesteps>"
                                            "<deltas><delta elementname=\"a\" x=\"1\"/><delta elementname=\"a\" x=\"2\"/>"
                                            "</deltas></simpletrajectory>"),
                            &read, &error));
        QCOMPARE(read.simple.points.size(), std::size_t(2));
        QCOMPARE(read.simple.points[0][0], 1.0);
        // A step without a point is the zero point, all four components.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(read.simple.points[1][i], 0.0);
        // Two deltas name the same element: the first one, x = 1, is kept and the second is
        // ignored.
        QCOMPARE(read.simple.deltas.size(), std::size_t(1));
        QCOMPARE(read.simple.deltas.front().second[0], 1.0);
    }

    void brokenEntriesAreRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("malformed") << document("0.6", "<simpletrajectory><lambda>1</simpletrajectory>") << "line 1";
        QTest::newRow("cut off") << QByteArray("<trajectoryinfos version=\"0.6\"><simpletrajectory>") << "line 1";
        // A count has to be judged before a list is sized by it: two billion points of four
        // doubles would take 64 GB.
        QTest::newRow("count beyond the entry")
            << document("0.6", "<simpletrajectory><timesteps points=\"2000000000\"/></simpletrajectory>")
            << "does not fit";
        QTest::newRow("negative count")
            << document("0.6", "<advancedtrajectory><timesteps triangles=\"1\" elementmatrices=\"-1\"/></advancedtrajectory>")
            << "does not fit";
        // Qt's text conversion accepts "nan" and "inf" as numbers, so a successful conversion
        // alone does not show that a value is finite.
        QTest::newRow("not a number")
            << document("0.6", "<simpletrajectory><timesteps points=\"1\"><timestep t=\"0\"><point x=\"nan\"/>"
                               "</timestep></timesteps></simpletrajectory>")
            << "finite";
        QTest::newRow("infinite lambda")
            << document("0.6", "<simpletrajectory><lambda>inf</lambda></simpletrajectory>") << "finite";
        // Valid columns are 0 to 3. Column 7 would start at element 7 * 4 = 28 of a matrix with 16
        // elements.
        QTest::newRow("column outside the matrix")
            << document("0.6", "<simpletrajectory><timesteps points=\"1\" elementmatrices=\"1\"><timestep t=\"0\">"
                               "<elementmatrices><elementmatrix referencename=\"a\"><column c=\"7\"/></elementmatrix>"
                               "</elementmatrices></timestep></timesteps></simpletrajectory>")
            << "column 7";
    }

    void brokenEntriesAreRefusedWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        infos::Document read;
        QString error;
        QVERIFY(!infos::read(bytes, &read, &error));
        QVERIFY2(error.startsWith(QStringLiteral("trajectory/infos.xml: line")), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The rows' roots carry version 0.6, so an empty version here shows that nothing parsed
        // before the error is handed over.
        QVERIFY(!read.simple.present && !read.simple.hasLambda && read.version.isEmpty());
    }

    void legacyEntries()
    {
        PointList points;
        QString error;
        QVERIFY2(infos::readPoints(legacyPoints(2, {1, 2, 3, 4, 5, 6}), &points, &error), qPrintable(error));
        QCOMPARE(points.size(), std::size_t(2));
        QCOMPARE(points[1][2], 6.0);
        QCOMPARE(points[1][3], 1.0);
        // The data holds two points each time. A negative count, one point too many and the
        // largest 32-bit value are each refused, and the list filled by the good read above is
        // emptied, not left as it was.
        for (qint32 count : {-1, 3, 0x7fffffff}) {
            QVERIFY(!infos::readPoints(legacyPoints(count, {1, 2, 3, 4, 5, 6}), &points, &error));
            QVERIFY2(error.contains(QStringLiteral("trajectory/points.bin")), qPrintable(error));
            QVERIFY(points.empty());
        }
        // Two bytes are too short even for the 4-byte count. The length is given because the
        // literal would otherwise end at its first zero byte.
        QVERIFY(!infos::readPoints(QByteArray("\0\0", 2), &points, &error));

        // One advanced step is 28 doubles: 16 of the matrix, then 12 of the triangle. With each
        // value equal to its index, matrix element 15 is 15 and triangle element 11 is 16 + 11 =
        // 27.
        std::vector<double> step(28);
        for (int i = 0; i < 28; ++i)
            step[size_t(i)] = i;
        std::deque<Matrix4> matrices;
        TriangleList triangles;
        QVERIFY2(infos::readAdvanced(legacyPoints(1, step), &matrices, &triangles, &error), qPrintable(error));
        QCOMPARE(matrices.front()[15], 15.0);
        QCOMPARE(triangles.front()[11], 27.0);
        // Index 20 is triangle element 4, so the matrix before it is still good; the step is
        // refused all the same.
        step[20] = std::nan("");
        QVERIFY(!infos::readAdvanced(legacyPoints(1, step), &matrices, &triangles, &error));
        QVERIFY(!infos::readAdvanced(legacyPoints(2, step), &matrices, &triangles, &error));
        // Both lists held one entry after the good read, so a failed read must have cleared them.
        QVERIFY(matrices.empty() && triangles.empty());
    }
};

QTEST_MAIN(TestTrajectoryInfos)
#include "tst_trajectoryinfos.moc"
