#include "harrowby/ProjectTestSupport.h"

#include "harrowby/ProjectSettings.h"
#include "marrable/HistoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"

#include <QTemporaryDir>
#include <QtTest>

// Every trajectory element kind a project stores goes through "saveproject" and
// "loadproject" and comes back with its data.
using namespace projecttest;
using namespace qel::scene::trajectory;
using Vector4 = SceneElement::Vector4;

namespace {

template <class T>
T *only(const QString &type)
{
    const auto elements = qel::scene::GlobalScene::get()->getSceneElementsOfType(type);
    return elements.size() == 1 ? dynamic_cast<T *>(elements.front().get()) : nullptr;
}

} // namespace

class TestTrajectoryProject : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qel::project::ProjectSettings::getInstance()->reset();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }

    void everyKindRoundTrips()
    {
        fillScene();
        const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
        SceneElement *lower = scene->getSceneElement(QStringLiteral("lower jaw")).get();

        // A group of one model with its own proper-motion values.
        auto *group = new SceneTrajectoryGroup();
        scene->addElement(group);
        auto *member = model(grid(3), QStringLiteral("member"));
        scene->addElement(member);
        group->addChild(member, true);
        group->getProperMotionMap()[member].radius = 0.75;
        group->setSettingsPropagationEnabled(true);

        // A hidden path of two points.
        auto *path = new ScenePath(QStringLiteral("ScenePath"));
        scene->addElement(path);
        for (double x : {1.0 / 3.0, 2.5}) {
            auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
            point->setTransformMatrix(Matrix::translation(x, 0.1 + 0.2, -7));
            scene->addElement(point);
            path->addChild(point, true);
        }
        path->setVisible(false);

        // A triangle path on the lower jaw with a reference and a second triangle.
        auto *trianglePath = new SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
        lower->addChild(trianglePath, true);
        scene->addElement(trianglePath);
        trianglePath->setRadiusOne(1.5);
        trianglePath->setApexFrom(20);
        for (double z : {0.0, 0.5}) {
            auto *t = new SceneTriangle(QStringLiteral("SceneTriangle"));
            t->setPoints(Vector4(0, 0, z, 1), Vector4(2, 0, z, 1), Vector4(1, 1, z, 1));
            trianglePath->addChild(t, true);
            scene->addElement(t);
        }
        auto *second = dynamic_cast<SceneTriangle *>(trianglePath->getChilds()->back().get());
        second->getElementMatrices()[SceneElement::Handle(lower)] = awkwardMatrix(0.9);
        const auto secondPoints = second->getTransformedPoints();
        const QStringList before = elementSummary();

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("trajectory.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        emptyScene();
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(elementSummary(), before);

        auto *g = only<SceneTrajectoryGroup>(SceneTrajectoryGroup::TypeName);
        QVERIFY(g);
        QVERIFY(g->isSettingsPropagationEnabled());
        const SceneElement *loadedMember = qel::scene::GlobalScene::get()->getSceneElement(QStringLiteral("member")).get();
        QCOMPARE(g->getProperMotionMap().at(loadedMember).radius, 0.75);

        auto *p = only<ScenePath>(ScenePath::TypeName);
        QVERIFY(p && !p->isVisible());
        QCOMPARE(p->getChilds()->size(), std::size_t(2));
        QVERIFY(bitEqual(*p->getChilds()->front()->getTransformMatrix(), Matrix::translation(1.0 / 3.0, 0.1 + 0.2, -7)));

        auto *tp = only<SceneTrianglePath>(SceneTrianglePath::TypeName);
        QVERIFY(tp);
        QCOMPARE(tp->getRadiusOne(), 1.5);
        QCOMPARE(tp->getApexFrom(), 20.0);
        auto *t = dynamic_cast<SceneTriangle *>(tp->getChilds()->back().get());
        QVERIFY(t);
        const auto points = t->getTransformedPoints();
        for (int i = 0; i < 12; ++i)
            QVERIFY(std::abs(points[i] - secondPoints[i]) < 1e-5);
        const SceneElement::Handle loadedLower = qel::scene::GlobalScene::get()->getSceneElement(QStringLiteral("lower jaw"));
        QVERIFY(bitEqual(t->getElementMatrices().at(loadedLower), awkwardMatrix(0.9)));
        emptyScene();
    }
};

QTEST_MAIN(TestTrajectoryProject)
#include "tst_trajectoryproject.moc"
