/*
 * Fills the global scene and the trajectory controller, saves them to a project in a temporary
 * directory, empties the scene, loads the file and compares what came back, mostly bit for bit.
 * Scene and controller are shared by the tests, so the order fill, save, empty, load matters, and
 * a test ends by emptying the scene. Loading makes new elements, so results are compared through
 * snapshots that replace handles by names. Two tests feed in damaged data instead, in a project
 * entry and in a savepoint, and check which results are left.
 */
#include "harrowby/ProjectTestSupport.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"

#include <QBuffer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <cstring>

// Every trajectory element kind a project stores goes through "saveproject" and
// "loadproject" and comes back with its data.
using namespace projecttest;
using namespace qel::scene::trajectory;
using Vector4 = SceneElement::Vector4;

namespace {

using qel::trajectory::TrajectoryHandler;

qel::trajectory::Point point(double x, double y, double z)
{
    qel::trajectory::Point p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = 1.0;
    return p;
}

bool samePoints(const qel::trajectory::Point &a, const qel::trajectory::Point &b)
{
    return std::memcmp(&a[0], &b[0], 4 * sizeof(double)) == 0;
}

// Asks the current scene anew on each call. A handle taken before emptyScene is not the element
// that a load creates, so tests look the name up again after loading.
SceneElement::Handle named(const QString &name)
{
    return qel::scene::GlobalScene::get()->getSceneElement(name);
}

/// A pose map by element name, for comparing maps of two scenes.
std::map<QString, Matrix> byName(const qel::collision::ElementMatrixMap &map)
{
    // emplace keeps the first of two elements with one name, so the comparison only works while
    // the names in a map are unique.
    std::map<QString, Matrix> result;
    for (const auto &entry : map)
        result.emplace(entry.first->getName(), entry.second);
    return result;
}

// With equal sizes, finding each entry of a in b is enough; b cannot then hold a name that a
// lacks.
bool sameMaps(const std::map<QString, Matrix> &a, const std::map<QString, Matrix> &b)
{
    if (a.size() != b.size())
        return false;
    for (const auto &entry : a)
        if (!b.count(entry.first) || !bitEqual(entry.second, b.at(entry.first)))
            return false;
    return true;
}

// The comma and the quotes have to survive as an XML attribute value, where an unescaped quote
// would end it.
const QString UpperName = QStringLiteral("upper, \"jaw\"");

/// Both results of the controller filled over the scene of fillScene: two simple steps
/// with poses of both jaws, a delta and proper-motion flags; one advanced step.
void fillResults()
{
    TrajectoryHandler *controller = TrajectoryHandler::getInstance();
    // The scene has to be filled first: both jaws are looked up by name, and the maps are keyed by
    // these handles.
    const SceneElement::Handle lower = named(QStringLiteral("lower jaw"));
    const SceneElement::Handle upper = named(UpperName);
    qel::trajectory::TrajectoryInfo *simple = controller->getTrajectoryInfo();
    // 1/3, 0.1 + 0.2 and 1e-17 have no short exact decimal form, so a lossy writer would show up
    // in the comparison.
    const qel::trajectory::PointList points{point(1.0 / 3.0, 0.1 + 0.2, -7), point(2.5, 1e-17, 3)};
    qel::trajectory::MatrixMapList maps(2);
    // The lower jaw has the same pose in both steps, while the upper one moves from
    // awkwardMatrix(1.1) to awkwardMatrix(2.3); the reload test relies on the latter as the pose
    // of step 1.
    maps[0].emplace(upper, awkwardMatrix(1.1));
    maps[0].emplace(lower, awkwardMatrix(0.3));
    maps[1].emplace(upper, awkwardMatrix(2.3));
    maps[1].emplace(lower, awkwardMatrix(0.3));
    qel::trajectory::DeltaMap deltas;
    deltas.emplace(upper, point(0.1, 0.2, 1.0 / 7.0));
    const qel::trajectory::ProperMotionFlags flags{false, true};
    simple->setSceneElement(upper.get());
    simple->setLambda(0.05);
    simple->setPointsAndMatricies(&points, &maps, &deltas, &flags);

    qel::trajectory::TriangleList triangles(1);
    // Index 0 gives 1/3 and index 10 gives 1/13; indices 3, 7 and 11 are the 1 of each corner.
    for (int i = 0; i < 12; ++i)
        triangles[0][i] = i % 4 == 3 ? 1.0 : 1.0 / (i + 3); // homogeneous corners
    qel::trajectory::MatrixMapList advancedMaps(1);
    advancedMaps[0].emplace(upper, awkwardMatrix(4.1));
    const qel::trajectory::DeltaMap noDeltas;
    const qel::trajectory::ProperMotionFlags advancedFlags{true};
    controller->getAdvancedTrajectoryInfo()->setLambda(0.2);
    controller->getAdvancedTrajectoryInfo()->setTrianglesAndMatrices(&triangles, &advancedMaps, &noDeltas, &advancedFlags);
}

/// What the results hold, element handles replaced by names.
struct ResultSnapshot
{
    qel::trajectory::PointList points;
    std::vector<std::map<QString, Matrix>> maps;
    std::map<QString, qel::trajectory::Point> deltas;
    qel::trajectory::ProperMotionFlags flags;
    double lambda = 0;
    QString element;
    qel::trajectory::TriangleList triangles;
    std::vector<std::map<QString, Matrix>> advancedMaps;
    qel::trajectory::ProperMotionFlags advancedFlags;
    double advancedLambda = 0;

    // Copies the lists out of the controller, so the snapshot stays as it is when the results are
    // reset or loaded anew. A missing element is recorded as an empty name.
    static ResultSnapshot take()
    {
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        const qel::trajectory::TrajectoryInfo *s = controller->getTrajectoryInfo();
        const qel::trajectory::AdvancedTrajectoryInfo *a = controller->getAdvancedTrajectoryInfo();
        ResultSnapshot r;
        r.points = *s->getPoints();
        for (const auto &map : *s->getMatrixMapList())
            r.maps.push_back(byName(map));
        for (const auto &delta : *s->getDeltaMap())
            r.deltas.emplace(delta.first->getName(), delta.second);
        r.flags = *s->getIsProperMotion();
        r.lambda = s->getLambda();
        r.element = s->getSceneElement() ? s->getSceneElement()->getName() : QString();
        r.triangles = *a->getTriangles();
        for (const auto &map : *a->getMatrixMapList())
            r.advancedMaps.push_back(byName(map));
        r.advancedFlags = *a->getIsProperMotion();
        r.advancedLambda = a->getLambda();
        return r;
    }

    bool operator==(const ResultSnapshot &o) const
    {
        // Sizes come first and same guards the loops, so no index runs past the end of o. The
        // lambdas are compared with ==, without tolerance, as the round trip has to be exact.
        bool same = points.size() == o.points.size() && maps.size() == o.maps.size() && deltas.size() == o.deltas.size()
                    && flags == o.flags && lambda == o.lambda && element == o.element
                    && triangles.size() == o.triangles.size() && advancedMaps.size() == o.advancedMaps.size()
                    && advancedFlags == o.advancedFlags && advancedLambda == o.advancedLambda;
        for (size_t i = 0; same && i < points.size(); ++i)
            same = samePoints(points[i], o.points[i]);
        for (size_t i = 0; same && i < maps.size(); ++i)
            same = sameMaps(maps[i], o.maps[i]);
        for (auto d = deltas.begin(); same && d != deltas.end(); ++d)
            same = o.deltas.count(d->first) && samePoints(d->second, o.deltas.at(d->first));
        for (size_t i = 0; same && i < triangles.size(); ++i)
            same = std::memcmp(&triangles[i][0], &o.triangles[i][0], 12 * sizeof(double)) == 0;
        for (size_t i = 0; same && i < advancedMaps.size(); ++i)
            same = sameMaps(advancedMaps[i], o.advancedMaps[i]);
        return same;
    }
};

// A file that cannot be read and one without the entry both give an empty array. Two such results
// would compare equal, so a test has to check one entry's content first.
QByteArray infosEntry(const QString &file)
{
    ProjectEntries entries;
    return readEntries(file, entries) ? entries.data.value(QStringLiteral("trajectory/infos.xml")) : QByteArray();
}

// Gives null both when the scene holds no or several elements of the type and when the cast fails.
// The list of handles is gone on return, so the raw pointer is only good while the scene keeps the
// element.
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
    // Settings and savepoints live in singletons that outlast a test, so their state would
    // otherwise carry over into the next one.
    void init()
    {
        qel::project::ProjectSettings::getInstance()->reset();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
        // Each test works on a project of its own: a part an earlier test's broken entry
        // left unread would make its saves ask before replacing that part.
        qel::main::UnreadProjectParts::instance().clear();
        TrajectoryHandler::getInstance();
    }

    void cleanupTestCase()
    {
        // Emptying the scene also clears the trajectory results, so it comes while the controller
        // still exists.
        emptyScene();
        TrajectoryHandler::destroyInstance();
    }

    void aReloadShowsTheSavedStepWhereTheModelsStood()
    {
        // Regression: a project saved at the last step of a trajectory reloaded at step 0,
        // and the models' matrices came back from the step's poses, off in the last bit.
        fillScene();
        fillResults();
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        controller->switchMode(TrajectoryHandler::SIMPLE);
        // Setting the position moves the models to the poses of that step, as the check two lines
        // down shows.
        controller->getTrajectoryInfo()->setPosition(1);
        Matrix stood = *named(UpperName)->getTransformMatrix();
        QVERIFY(bitEqual(stood, awkwardMatrix(2.3)));
        // One representable step towards zero makes the model's matrix differ from the stored pose
        // in the last bit alone. A load that placed the model from step 1 would give
        // awkwardMatrix(2.3) again and fail the last comparison.
        stood[0] = std::nextafter(stood[0], 0.0);
        named(UpperName)->setTransformMatrix(stood);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shown.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        emptyScene();
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(controller->getSelectedMode(), TrajectoryHandler::SIMPLE);
        QCOMPARE(controller->getTrajectoryInfo()->getPosition(), quint64(1));
        QVERIFY(bitEqual(*named(UpperName)->getTransformMatrix(), stood));
        emptyScene();
    }

    void trajectoryResultsRoundTripBitExact()
    {
        fillScene();
        fillResults();
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        controller->switchMode(TrajectoryHandler::ADVANCED);
        // The snapshot holds results and no model matrices, so moving the jaw afterwards does not
        // affect it.
        const ResultSnapshot before = ResultSnapshot::take();
        // The upper jaw stands elsewhere than the shown step puts it, as a user may leave it.
        named(UpperName)->setTransformMatrix(Matrix::identity());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("results.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        const QByteArray entry = infosEntry(file);
        QVERIFY(entry.contains("<trajectoryinfos version=\"0.6\">"));
        emptyScene();
        // The results have to be gone before loading, or the later comparison could pass on what
        // was left in the controller.
        QVERIFY(controller->getTrajectoryInfo()->getPoints()->empty());
        // Set to the other mode, so that ADVANCED after the load can only come from the file.
        controller->switchMode(TrajectoryHandler::SIMPLE);

        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QVERIFY(ResultSnapshot::take() == before);
        QCOMPARE(controller->getSelectedMode(), TrajectoryHandler::ADVANCED);
        // Every model stands where it stood when saved; the shown step is the saved one.
        QVERIFY(bitEqual(*named(UpperName)->getTransformMatrix(), Matrix::identity()));
        QCOMPARE(controller->getAdvancedTrajectoryInfo()->getPosition(), quint64(0));

        // Saved again, the entry is the same bytes.
        const QString again = dir.filePath(QStringLiteral("again.qelproject"));
        qel::commands::project::Save saveAgain;
        QVERIFY2(run(saveAgain, {again}, &error), qPrintable(error));
        // The simple steps hold two jaws each, and loading has made new elements for them, so
        // equal bytes also need an order of writing that does not hang on the old objects.
        QCOMPARE(infosEntry(again), entry);
        emptyScene();
    }

    void aBrokenEntryLeavesTheResultsOutAndTheProjectLoads()
    {
        fillScene();
        fillResults();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("broken.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        QByteArray &infos = entries.data[QStringLiteral("trajectory/infos.xml")];
        // The raised count no longer fits the entry, so the reader refuses it whole. If the text
        // were not found, the entry would stay good and the check for empty points would fail.
        infos.replace("points=\"2\"", "points=\"99999999\"");
        QVERIFY(writeEntries(file, entries));
        emptyScene();

        qel::commands::project::Load load;
        // The load still reports success: only the trajectory results are left out, and the models
        // are there.
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QVERIFY(named(UpperName));
        QVERIFY(TrajectoryHandler::getInstance()->getTrajectoryInfo()->getPoints()->empty());
        emptyScene();
    }

    void savepointsKeepTheResults()
    {
        fillScene();
        fillResults();
        const ResultSnapshot before = ResultSnapshot::take();
        // The callback is called directly, in place of taking a savepoint through the history, and
        // writes the results into the savepoint under the type's name.
        const auto *type = qel::history::HistoryHandler::getInstance()->getType(QStringLiteral("trajectory"));
        QVERIFY(type && type->getCallback());
        qel::history::Savepoint savepoint;
        (*type->getCallback())(&savepoint);
        QVERIFY(savepoint.getTypes().contains(QStringLiteral("trajectory")));

        // Both results are cleared while the scene stays, so the restored data can come only from
        // the savepoint, and the names in it still find their elements.
        TrajectoryHandler::getInstance()->getTrajectoryInfo()->reset();
        TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->reset();
        const QSet<QString> types{QStringLiteral("trajectory")};
        qel::main::EventManager::getInstance()->fireEvent(qel::events::history::SAVEPOINT_RESTORE,
                                                          const_cast<QSet<QString> *>(&types), &savepoint);
        QVERIFY(ResultSnapshot::take() == before);

        // A block that cannot be read leaves the open results as they are.
        QByteArray block;
        QBuffer buffer(&block);
        qel::io::VyrTarFile archive(&buffer);
        QVERIFY(archive.open(QIODevice::ReadWrite));
        // Wrong twice over: the count is negative and the outer elements are not closed. The
        // archive around it is written normally, so the refusal comes from reading the entry.
        QVERIFY(archive.addData("<trajectoryinfos version=\"0.6\"><simpletrajectory><timesteps points=\"-4\"/>",
                                QStringLiteral("trajectory/infos.xml")));
        archive.close();
        qel::history::Savepoint broken;
        broken.addData(QStringLiteral("trajectory"), block);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::history::SAVEPOINT_RESTORE,
                                                          const_cast<QSet<QString> *>(&types), &broken);
        QVERIFY(ResultSnapshot::take() == before);
        emptyScene();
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
        // The map is keyed by the element's address, so after loading the value has to be found
        // under the newly made member.
        group->getProperMotionMap()[member].radius = 0.75;
        group->setSettingsPropagationEnabled(true);

        // A hidden path of two points.
        auto *path = new ScenePath(QStringLiteral("ScenePath"));
        scene->addElement(path);
        // Order matters below: the first child, at x = 1/3, is the one compared after the load.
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
        // The last child is the triangle at z = 0.5. Only this one is given a pose here, and after
        // the load it is again looked for in last place, so the order of children has to be kept.
        auto *second = dynamic_cast<SceneTriangle *>(trianglePath->getChilds().back().get());
        second->getElementMatrices()[SceneElement::Handle(lower)] = awkwardMatrix(0.9);
        const auto secondPoints = second->getTransformedPoints();
        // Taken last, when the elements and their links are in place, since the same summary is
        // compared after the load.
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
        QCOMPARE(p->getChilds().size(), std::size_t(2));
        QVERIFY(bitEqual(*p->getChilds().front()->getTransformMatrix(), Matrix::translation(1.0 / 3.0, 0.1 + 0.2, -7)));

        auto *tp = only<SceneTrianglePath>(SceneTrianglePath::TypeName);
        QVERIFY(tp);
        QCOMPARE(tp->getRadiusOne(), 1.5);
        QCOMPARE(tp->getApexFrom(), 20.0);
        auto *t = dynamic_cast<SceneTriangle *>(tp->getChilds().back().get());
        QVERIFY(t);
        const auto points = t->getTransformedPoints();
        // Corner points are compared within 1e-5, whereas the pose below has to match bit for bit.
        for (int i = 0; i < 12; ++i)
            QVERIFY(std::abs(points[i] - secondPoints[i]) < 1e-5);
        const SceneElement::Handle loadedLower = qel::scene::GlobalScene::get()->getSceneElement(QStringLiteral("lower jaw"));
        QVERIFY(bitEqual(t->getElementMatrices().at(loadedLower), awkwardMatrix(0.9)));
        emptyScene();
    }
};

QTEST_MAIN(TestTrajectoryProject)
#include "tst_trajectoryproject.moc"
