// "fittoline": the three script forms, the refusals in their order, the lines "left" and
// "right" (colours, lengths, chains too short), the structure lock released on every way
// out, a model without faces, and the angle form's normal against the preview plane's.

#include "tests/fennick/commands/FittingCommandSupport.h"

#include "fennick/commands/FitToLine.h"
#include "fennick/scene/SceneFitToLinePlane.h"
#include "fennick/scene/SceneFittingLine.h"

#include <QtTest>

#include <cmath>

using namespace fittingtest;
using qel::commands::fittingtools::FitToLine;
using qel::scene::SceneElement;
using qel::scene::fittingtools::SceneFitToLinePlane;
using qel::scene::fittingtools::SceneFittingLine;

namespace {

/// Three triangles in z = 0 whose cut along y = 0.5 has four points, from x = 0 to 1.5.
CMeshO strip(int triangles)
{
    const QVector<int> corners = QVector<int>{0, 2, 1, 2, 3, 1, 2, 4, 3}.mid(0, 3 * triangles);
    return meshtest::build({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0}, corners);
}

/// The unit cube with its faces outward.
CMeshO cube()
{
    return meshtest::build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
                           {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                            1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
}

SceneFittingLine *line(SceneVCGModel *model, const QString &name)
{
    const SceneElement::Handle found = model->findChildWithName(name, false);
    return found ? dynamic_cast<SceneFittingLine *>(found.get()) : nullptr;
}

int lineCount(SceneVCGModel *model)
{
    return int(model->findAllChildsOfType(SceneFittingLine::TypeName, false).size());
}

/// Picks the two points; with the model unscaled at the origin the picks are exact.
void pick(SceneVCGModel *model, const Point3d &a, const Point3d &b)
{
    model->setScalingFactor(1.0);
    commandtest::addPoint(model, a.x(), a.y(), a.z());
    commandtest::addPoint(model, b.x(), b.y(), b.z());
}

} // namespace

class TestFitToLine : public QObject
{
    Q_OBJECT

private slots:
    void init() { commandtest::resetScene(); }

    void cubeSectionGivesLeftAndRight();
    void forms_data();
    void forms();
    void refusals_data();
    void refusals();
    void noFacesNoCut();
    void abortReleasesTheLock();
    void angleNormalEqualsPreviewNormal_data();
    void angleNormalEqualsPreviewNormal();
};

void TestFitToLine::cubeSectionGivesLeftAndRight()
{
    SceneVCGModel *model = addModel(QStringLiteral("cube"), cube());
    pick(model, Point3d(0, 0, 0.5), Point3d(1, 1, 0.5));
    // The plane z = 0.5 contains both points.
    QCOMPARE(run(QStringLiteral("fittoline(cube,0,0,1)")), QString());
    SceneFittingLine *left = line(model, QStringLiteral("left"));
    SceneFittingLine *right = line(model, QStringLiteral("right"));
    QVERIFY(left && right);
    for (SceneFittingLine *l : {left, right}) {
        QCOMPARE(int(l->getPoints().size()), 5);
        QVERIFY(l->getPoints().back() == Point3d(1, 1, 0.5));
        QVERIFY(std::abs(l->getLength() - 2.0) < 1e-12);
        QCOMPARE(l->getReference().get(), static_cast<SceneElement *>(model));
    }
    QVERIFY(left->getPoints()[1] != right->getPoints()[1]);
    QCOMPARE(left->getLineColor(), QColor(255, 153, 0));
    QCOMPARE(right->getLineColor(), QColor(255, 153, 0).darker(200));
    QVERIFY(commandtest::scene()->getSelectedPoints().empty());
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
}

void TestFitToLine::forms_data()
{
    QTest::addColumn<int>("triangles");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<int>("lines");
    QTest::newRow("normal") << 3 << "fittoline(M,0,1,0)" << true << 1;
    QTest::newRow("unnormalised normal") << 3 << "fittoline(M,0,-4,0)" << true << 1;
    QTest::newRow("angle") << 3 << "fittoline(M,90)" << true << 1;
    // Angle 0: the plane through the origin and both points is the mesh's own: no cut.
    QTest::newRow("angle 0") << 3 << "fittoline(M,0)" << true << 0;
    QTest::newRow("points and normal") << 3 << "fittoline(M,[0,0.5,0,1.5,0.5,0,0,1,0])" << false << 1;
    // Three points make no line, and nothing is said.
    QTest::newRow("chain of three") << 2 << "fittoline(M,[0,0.5,0,1,0.5,0,0,1,0])" << false << 0;
}

void TestFitToLine::forms()
{
    QFETCH(int, triangles);
    QFETCH(QString, line);
    QFETCH(bool, picked);
    QFETCH(int, lines);
    SceneVCGModel *model = addModel(QStringLiteral("M"), strip(triangles));
    if (picked)
        pick(model, Point3d(0, 0.5, 0), Point3d(1.5, 0.5, 0));
    const commandtest::ConsoleLines console;
    QCOMPARE(run(line), QString());
    QVERIFY(console.lines().isEmpty());
    QCOMPARE(lineCount(model), lines);
    if (lines == 1) {
        SceneFittingLine *left = ::line(model, QStringLiteral("left"));
        QVERIFY(left);
        QCOMPARE(int(left->getPoints().size()), 4);
        QVERIFY(std::abs(left->getLength() - 1.5) < 1e-12);
    }
    QVERIFY(commandtest::scene()->getSelectedPoints().empty());
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
}

void TestFitToLine::refusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("pointsLeft");
    QTest::newRow("short vector") << "fittoline(M,[1,2,3])" << true
                                  << "Parameter failure - the vector has to be [first point,second point,normal] like "
                                     "[x,y,z,x,y,z,x,y,z]"
                                  << true;
    QTest::newRow("no points") << "fittoline(M,0,1,0)" << false << "You have to select two points" << false;
    QTest::newRow("no points, angle") << "fittoline(M,45)" << false << "You have to select two points" << false;
    QTest::newRow("unknown") << "fittoline(nobody,0,1,0)" << true << "Scene element selected does not exist" << false;
    QTest::newRow("not a model") << "fittoline(T,0,1,0)" << true << "Scene element is not a model" << false;
    QTest::newRow("tilted normal") << "fittoline(M,1,1,0)" << true << "normal not allowed" << false;
    QTest::newRow("vector off the plane") << "fittoline(M,[0,0.5,0,1.5,0.6,0,0,1,0])" << true << "normal not allowed"
                                          << true;
}

void TestFitToLine::refusals()
{
    QFETCH(QString, line);
    QFETCH(bool, picked);
    QFETCH(QString, message);
    QFETCH(bool, pointsLeft);
    SceneVCGModel *model = addModel(QStringLiteral("M"), strip(3));
    commandtest::addElement(QStringLiteral("T"));
    if (picked)
        pick(model, Point3d(0, 0.5, 0), Point3d(1.5, 0.5, 0));
    const commandtest::ConsoleLines console;
    QCOMPARE(run(line), message);
    QCOMPARE(console.lines(), QStringList{message});
    QCOMPARE(lineCount(model), 0);
    QCOMPARE(commandtest::scene()->getSelectedPoints().size(), std::size_t(picked && pointsLeft ? 2 : 0));
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
}

void TestFitToLine::noFacesNoCut()
{
    SceneVCGModel *model = addModel(QStringLiteral("M"), CMeshO());
    QCOMPARE(model->getAverageEdgeLength(1000), 0.0);
    QCOMPARE(run(QStringLiteral("fittoline(M,[0,0.5,0,1.5,0.5,0,0,1,0])")), QString());
    QCOMPARE(lineCount(model), 0);
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
}

void TestFitToLine::abortReleasesTheLock()
{
    SceneVCGModel *model = addModel(QStringLiteral("M"), strip(3));
    std::unique_ptr<qel::main::Command> command = commandtest::interpret(QStringLiteral("fittoline(M,[0,0.5,0,1.5,0.5,0,0,1,0])"));
    QVERIFY(command);
    command->abort();
    command->execute();
    QCOMPARE(lineCount(model), 0);
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
}

void TestFitToLine::angleNormalEqualsPreviewNormal_data()
{
    QTest::addColumn<double>("degree");
    QTest::newRow("0") << 0.0;
    QTest::newRow("45.5") << 45.5;
    QTest::newRow("90") << 90.0;
    QTest::newRow("180") << 180.0;
}

void TestFitToLine::angleNormalEqualsPreviewNormal()
{
    QFETCH(double, degree);
    const SceneElement::Vector4 a(1, 2, 3, 1), b(4, 5, 7, 1);
    SceneElement::Handle model(new scenetest::TestElement(QStringLiteral("M")));
    SceneElement::Handle plane(new SceneFitToLinePlane(model.get(), &a, &b, QStringLiteral("FitToLinePlane")));
    auto *preview = static_cast<SceneFitToLinePlane *>(plane.get());
    preview->setDegree(degree);
    const SceneElement::Vector4 shown = preview->getNormal();
    const Point3d computed = FitToLine::normalFromAngle(Point3d(1, 2, 3), Point3d(4, 5, 7), degree);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(shown[i] - computed[std::size_t(i)]) < 1e-6,
                 qPrintable(QStringLiteral("%1 vs %2").arg(shown[i]).arg(computed[std::size_t(i)])));
    // The plane holds both points.
    const Point3d n(shown[0], shown[1], shown[2]);
    QVERIFY(std::abs(n.dot(Point3d(3, 3, 4))) < 1e-6);
    if (degree == 0.0) {
        const Point3d start = Point3d(1, 2, 3).cross(Point3d(4, 5, 7)).normalized();
        QVERIFY(std::abs(n.dot(start) - 1.0) < 1e-12);
    }
}

QTEST_MAIN(TestFitToLine)
#include "tst_fittoline.moc"
