// The scene and its elements changed on a command thread while the application thread
// reads them, as script lines handed over without waiting do (a project load replaces the
// picked points, a load rescales every element and re-hangs display elements, a move
// beside a detection pass). Each row runs its change and its read at once, many times;
// under ThreadSanitizer (label "thread") an unguarded field ends the test with a race
// report, and everywhere the reads must see whole values.
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "ostrel/commands/LoadModel.h"
#include "ostrel/commands/VetoedMove.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace scenetest;
using qel::scene::Scene;
using qel::scene::SceneVCGModel;
using qel::scene::SelectedPoint;
using ScenePtr = qel::util::VyrPointer<Scene>;

namespace {

// Number of changes made per row, and also the least number of reads.
const int Rounds = 400;

/// A scene with two models (scaled, with a box, origin changeable) and a parent node.
struct Fixture
{
    ScenePtr scene{new Scene()};
    Handle first;
    Handle second;
    Handle node;

    Fixture()
    {
        first = make("first");
        second = make("second");
        node = Handle(new TestElement("node"));
        scene->addElement(node);
        // Adding them gave both the scene's factor; the rows count from 1.
        first->setScalingFactor(1.0);
        second->setScalingFactor(1.0);
    }
    // Runs before the members are destroyed, so the scene lets go of its elements while the scene
    // and the handles still exist.
    ~Fixture() { scene->cleanScene(); }

    Handle make(const char *name)
    {
        auto *element = new TestElement(QLatin1String(name));
        element->setHasScaling(true);
        element->setHasBox(true);
        element->setOriginChangeable(true);
        // The edge length of 2 is what the scaling row builds on when it lists the sizes it
        // accepts.
        element->setBox(SceneElement::Box(Vector4(0, 0, 0, 1), Vector4(2, 2, 2, 0), true));
        const Handle handle(element);
        scene->addElement(handle);
        return handle;
    }
};

/// One row: what the command thread changes and what the application thread reads.
struct Race
{
    const char *name;
    // Runs on the command thread and receives the round number, which the rows use to alternate
    // between values. Checks belong in read, whose failures the loop in the test looks for after
    // each call.
    std::function<void(Fixture &, int)> change;
    std::function<void(Fixture &)> read;
};

// Gives three points each time, so a reader can recognise a half-replaced list by its length. The
// y value follows the round and repeats after seven.
Scene::PointList pickedOn(const Handle &element, int round)
{
    Scene::PointList points;
    for (int i = 0; i < 3; ++i)
        points.push_back(Scene::PointHandle(
            new SelectedPoint(element.get(), qel::scene::Point3f(float(i), float(round % 7), 0.0f), SelectedPoint::NoFace)));
    return points;
}

// A whole matrix: every entry finite, the last row (0, 0, 0, 1).
bool whole(const Matrix &m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    // Exact comparison is fine here, since shifts and scalings leave the last row at exactly 0 and
    // 1.
    return m(3, 0) == 0.0 && m(3, 1) == 0.0 && m(3, 2) == 0.0 && m(3, 3) == 1.0;
}

// Built once, on first use. The data function and the test both index this same vector, so the
// number stored in a row finds the matching entry.
const std::vector<Race> &races()
{
    static const std::vector<Race> all = {
        {"picked points replaced while read",
         [](Fixture &f, int round) {
             // Rounds 4, 9, 14 and so on clear the list; the others install three points, on the
             // first model in odd rounds and on the second in even ones.
             if (round % 5 == 4)
                 f.scene->clearSelectedPoints();
             else
                 f.scene->replaceSelectedPoints(pickedOn(round % 2 ? f.first : f.second, round));
         },
         [](Fixture &f) {
             // Works on a local copy of the list, so the size check and the loop see the same
             // points even if the scene replaces its own list in between. A size of 1 or 2 would
             // mean a partly built list.
             const Scene::PointList points = f.scene->getSelectedPoints();
             QVERIFY(points.size() == 0 || points.size() == 3);
             for (const Scene::PointHandle &point : points)
                 QVERIFY(std::isfinite(point->getPoint()[0]));
         }},
        {"focus changed while read",
         [](Fixture &f, int round) { f.scene->setFocus(round % 2 ? f.first : f.second); },
         [](Fixture &f) {
             const Handle focused = f.scene->getFocusedNode();
             // Empty is allowed because reading can begin before the first setFocus.
             QVERIFY(!focused || focused == f.first || focused == f.second);
             const Scene::HandleList selected = f.scene->getSelectedElements();
             QVERIFY(selected.size() <= 1);
             f.scene->isElementSelected(f.first);
         }},
        {"scaling factor changed while the complete transform is read",
         [](Fixture &f, int round) { f.first->setScalingFactor(round % 2 ? 2.0 : 0.5); },
         [](Fixture &f) {
             const SceneElement &element = *f.first;
             QVERIFY(whole(element.getCompleteTransformMatrix()));
             const double size = element.getBoundingBox(true).getSize()[0];
             // The box edge of 2 times the factor: 0.5 gives 1, 2 gives 4, and the starting factor
             // 1 gives 2. Size and factor come from separate calls that may fall into different
             // rounds, so each is checked against its own set and not against the other.
             QVERIFY(size == 1.0 || size == 4.0 || size == 2.0);
             const double factor = element.getScalingFactor();
             QVERIFY(factor == 1.0 || factor == 2.0 || factor == 0.5);
         }},
        {"origin changed while the complete transform is read",
         [](Fixture &f, int round) { f.first->setOrigin(Matrix::translation(round % 3, 1.0, 2.0)); },
         [](Fixture &f) {
             const Matrix complete = f.first->getCompleteTransformMatrix();
             QVERIFY(whole(complete));
             // The origin may have changed since the matrix was read, so the result has no
             // predictable value; only its form is checked.
             QVERIFY(whole(f.first->modifyToTransformMatrix(complete)));
         }},
        {"model moved while its veto and position are read",
         [](Fixture &f, int round) {
             f.first->transformStart(false);
             f.first->translate(double(round % 11), 0.0, 0.0);
             f.first->transformFinish(nullptr);
         },
         [](Fixture &f) {
             // The answer is not used, as it depends on timing. The call is there to read the
             // element's state during the move.
             qel::commands::scene::moveWasVetoed(*f.first);
             QVERIFY(std::isfinite(f.first->getCenter()[0]));
         }},
        {"element re-hung while its parent is read",
         [](Fixture &f, int round) { (round % 2 ? f.node : f.first)->addChild(f.second.get(), true); },
         [](Fixture &f) {
             const SceneElement &element = *f.second;
             const Handle parent = element.getParentSceneElement();
             // The second model hangs under the root at first, then under the node in odd rounds
             // and under the first model in even ones. No parent is accepted as well, for a read
             // that falls between leaving one and joining the next.
             QVERIFY(!parent || parent == f.node || parent == f.first || parent == f.scene->getRootNode());
             element.isChildOf(f.node.get());
         }},
        {"element moved and given a child while its memento is taken",
         [](Fixture &f, int round) {
             // The shift and the child list both change in a round, so the memento is taken while
             // either may be in progress.
             f.first->setTransformMatrix(Matrix::translation(round % 5, 0.0, 0.0));
             if (round % 2)
                 f.first->addChild(f.node.get(), true);
             else
                 f.scene->getRootNode()->addChild(f.node.get(), true);
         },
         [](Fixture &f) { delete f.first->getMemento(); }},
        {"child added on a command thread while the application thread removes it",
         [](Fixture &f, int) { f.first->addChild(f.node.get(), true); },
         [](Fixture &f) {
             // Here both threads write: one hangs the node under the first model while the other
             // takes it away. Either may win, so having no parent is a valid outcome too.
             f.first->removeChild(f.node.get());
             const Handle parent = f.node->getParentSceneElement();
             QVERIFY(!parent || parent == f.first || parent == f.scene->getRootNode());
         }},
        {"model moved while a load rescales the elements already there",
         [](Fixture &f, int round) { f.first->translate(double(round % 11), 0.0, 0.0); },
         [](Fixture &f) {
             const Handle added(rendertest::cube(QStringLiteral("loaded"), Qt::white));
             qel::commands::scene::LoadModel::addModelToScene(f.scene, static_cast<SceneVCGModel *>(added.get()), true);
             // Each pass adds a new model and takes it out again. Otherwise the scene would grow
             // by one model per read, and each later load would have more elements to rescale.
             f.scene->removeElement(added);
             QVERIFY(whole(f.first->transformMatrix()));
         }},
        {"global scaling forced while read",
         [](Fixture &f, int round) { f.scene->forceScaleFactor(round % 2 ? 3.0 : 1.0); },
         [](Fixture &f) {
             const double factor = f.scene->getGlobalScalingFactor();
             QVERIFY(std::isfinite(factor) && factor > 0.0);
         }},
    };
    return all;
}

} // namespace

class TstSceneThreads : public QObject
{
    Q_OBJECT

private slots:
    void changeOnACommandThreadWhileTheApplicationThreadReads_data()
    {
        QTest::addColumn<int>("race");
        // Stores the position in the vector and not the Race itself, since an int needs no
        // metatype registration to be a test column.
        for (std::size_t i = 0; i < races().size(); ++i)
            QTest::newRow(races()[i].name) << int(i);
    }

    void changeOnACommandThreadWhileTheApplicationThreadReads()
    {
        QFETCH(int, race);
        const Race &row = races()[std::size_t(race)];
        Fixture fixture;
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::thread command([&] {
            // Holds the changes back until this thread is about to read, so that the two loops
            // overlap from the start.
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < Rounds; ++round)
                row.change(fixture, round);
            done = true;
        });
        go = true;
        int reads = 0;
        // Goes on until the changes are finished and at least 400 reads were made. A slow writer
        // is thus read for its whole run, and a fast one does not cut the reads short.
        while (!done.load() || reads < Rounds) {
            row.read(fixture);
            // A failed QVERIFY inside read leaves only that lambda, so the loop has to ask for the
            // failure itself.
            if (QTest::currentTestFailed())
                break;
            ++reads;
        }
        // Also reached after a failed read. The thread uses the fixture and the flags by
        // reference, so it must end before they are destroyed, and destroying a std::thread that
        // is still joinable would terminate the program.
        command.join();
    }
};

QTEST_MAIN(TstSceneThreads)
#include "tst_scenethreads.moc"
