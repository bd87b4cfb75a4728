// "fittoplane": the plane through the mean centroid with the mean normal, the projected
// faces, the cleared selection, refusals that change nothing, and the menu entry.

#include "tests/fennick/commands/FittingCommandSupport.h"

#include "fennick/commands/FitToPlane.h"
#include "fennick/scene/SceneFittingPlane.h"

#include <QAction>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(qel::scene::Point3d)

using namespace fittingtest;
using qel::scene::fittingtools::SceneFittingPlane;

namespace {

/// Separate triangles, one per given normal: triangle i lies around (3i, 0, 0) and its face
/// normal is set to the given one (the fit reads the normals the mesh keeps).
SceneVCGModel *addTriangles(const QString &name, const QVector<Point3d> &normals)
{
    QVector<double> xyz;
    QVector<int> corners;
    for (int i = 0; i < normals.size(); ++i) {
        xyz << 3.0 * i << 0 << 0 << 3.0 * i + 1 << 0 << 0 << 3.0 * i << 1 << 0;
        corners << 3 * i << 3 * i + 1 << 3 * i + 2;
    }
    SceneVCGModel *model = addModel(name, meshtest::build(xyz, corners));
    CMeshO &mesh = model->getMeshModel()->m_LoadedMesh;
    for (int i = 0; i < normals.size(); ++i)
        mesh.face[std::size_t(i)].N() = normals[i];
    std::vector<unsigned int> all;
    for (int i = 0; i < normals.size(); ++i)
        all.push_back(unsigned(i));
    model->addFaceSelection(all);
    return model;
}

SceneFittingPlane *onlyPlane(SceneVCGModel *model)
{
    const auto planes = model->findAllChildsOfType(SceneFittingPlane::TypeName, true);
    return planes.size() == 1 ? static_cast<SceneFittingPlane *>(planes.front().get()) : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(QVector<Point3d>)

class TestFitToPlane : public QObject
{
    Q_OBJECT

private slots:
    void init() { commandtest::resetScene(); }

    void meanNormal_data();
    void meanNormal();
    void oneFaceIsItsOwnPlane();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void secondRunFindsNoFaces();
    void menuEntryFollowsTheFocus();
};

void TestFitToPlane::meanNormal_data()
{
    QTest::addColumn<QVector<Point3d>>("normals");
    QTest::addColumn<Point3d>("expected");
    const double h = std::sqrt(0.5);
    QTest::newRow("up and along x") << QVector<Point3d>{{0, 0, 1}, {1, 0, 0}} << Point3d(h, 0, h);
    QTest::newRow("cancelling") << QVector<Point3d>{{0, 0, 1}, {0, 0, -1}} << Point3d(0, 0, 1);
    // A mean component of 1e-20 is written as 0 before the normal is normalised.
    QTest::newRow("tiny component") << QVector<Point3d>{{2e-20, 0, 1}, {0, 0, 1}} << Point3d(0, 0, 1);
}

void TestFitToPlane::meanNormal()
{
    QFETCH(QVector<Point3d>, normals);
    QFETCH(Point3d, expected);
    SceneVCGModel *model = addTriangles(QStringLiteral("M"), normals);
    QCOMPARE(run(QStringLiteral("fittoplane(M)")), QString());
    SceneFittingPlane *plane = onlyPlane(model);
    QVERIFY(plane);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(plane->getPlaneNormal()[i] - expected[std::size_t(i)]) < 1e-15,
                 qPrintable(QString::number(plane->getPlaneNormal()[i], 'g', 17)));
    QCOMPARE(plane->getPlaneNormal()[0] == 0.0, expected.x() == 0.0);
    // Base: the mean of the centroids (1/3, 1/3, 0) + (3i, 0, 0).
    QVERIFY(std::abs(plane->getPlaneBase()[0] - (1.0 / 3.0 + 1.5 * (normals.size() - 1))) < 1e-12);
    QVERIFY(std::abs(plane->getPlaneBase()[1] - 1.0 / 3.0) < 1e-12);
    QCOMPARE(plane->getTriangles().size(), std::size_t(normals.size()));
    QVERIFY(model->getSelectedFaces().empty());
    QCOMPARE(plane->getParentSceneElement().get(), static_cast<qel::scene::SceneElement *>(model));
    QCOMPARE(plane->getReference().get(), static_cast<qel::scene::SceneElement *>(model));
}

void TestFitToPlane::oneFaceIsItsOwnPlane()
{
    SceneVCGModel *model = addModel(QStringLiteral("M"), meshtest::build({0, 0, 1, 2, 0, 2, 0, 2, 3}, {0, 1, 2}));
    model->addFaceSelection(std::vector<unsigned int>{0});
    QCOMPARE(run(QStringLiteral("fittoplane(M)")), QString());
    SceneFittingPlane *plane = onlyPlane(model);
    QVERIFY(plane);
    const CMeshO &mesh = model->getMeshModel()->m_LoadedMesh;
    for (int j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 3; ++k)
            QVERIFY(std::abs(plane->getTriangles()[0][std::size_t(j)][k] - mesh.face[0].cP(j)[k]) < 1e-12);
    for (std::size_t k = 0; k < 3; ++k)
        QVERIFY(std::abs(plane->getPlaneNormal()[int(k)] - mesh.face[0].cN()[k]) < 1e-12);
}

void TestFitToPlane::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown") << "fittoplane(nobody)" << "Scene element selected does not exist";
    QTest::newRow("not a model") << "fittoplane(T)" << "Scene element is not a model";
    QTest::newRow("no faces") << "fittoplane(empty)" << "no faces selected";
}

void TestFitToPlane::refusalsChangeNothing()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    SceneVCGModel *model = addTriangles(QStringLiteral("M"), {{0, 0, 1}});
    addModel(QStringLiteral("empty"), meshtest::quad());
    commandtest::addElement(QStringLiteral("T"));
    const int elements = int(commandtest::scene()->getElementList().size());
    const commandtest::ConsoleLines console;
    QCOMPARE(run(line), message);
    QCOMPARE(console.lines(), QStringList{message});
    QCOMPARE(int(commandtest::scene()->getElementList().size()), elements);
    QCOMPARE(model->getSelectedFaces().size(), std::size_t(1));
}

void TestFitToPlane::secondRunFindsNoFaces()
{
    SceneVCGModel *model = addTriangles(QStringLiteral("M"), {{0, 0, 1}});
    QCOMPARE(run(QStringLiteral("fittoplane(M)")), QString());
    QCOMPARE(run(QStringLiteral("fittoplane(M)")), QStringLiteral("no faces selected"));
    model->addFaceSelection(std::vector<unsigned int>{0});
    QCOMPARE(run(QStringLiteral("fittoplane(M)")), QString());
    const auto planes = model->findAllChildsOfType(SceneFittingPlane::TypeName, false);
    QCOMPARE(int(planes.size()), 2);
    QCOMPARE(planes.back()->getName(), QStringLiteral("SceneFittingPlane_1"));
}

void TestFitToPlane::menuEntryFollowsTheFocus()
{
    SceneVCGModel *model = addTriangles(QStringLiteral("jaw, upper"), {{0, 0, 1}});
    qel::commands::fittingtools::FitToPlane command;
    QCOMPARE(command.getCommandGUIDescriptors().size(), std::size_t(1));
    QAction *action = command.getCommandGUIDescriptors().front()->getQAction();
    QVERIFY(action && !action->isEnabled());
    commandtest::scene()->setFocus(model);
    QVERIFY(action->isEnabled());
    commandtest::scene()->setFocus(commandtest::addElement(QStringLiteral("T")));
    QVERIFY(!action->isEnabled());
    // The entry runs the quoted script line for the focused model.
    commandtest::scene()->setFocus(model);
    command.runForFocusedElement();
    QTRY_VERIFY(onlyPlane(model) != nullptr);
}

QTEST_MAIN(TestFitToPlane)
#include "tst_fittoplane.moc"
