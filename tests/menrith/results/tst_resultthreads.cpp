// The trajectory results changed on one thread while another reads them as the path window
// (steps, shown step, step width) and the project save (the whole result) do. Run under
// ThreadSanitizer (label "thread"): an unguarded read or write is reported there; in other
// builds it checks that every save stays whole.
#include "tests/ostrel/SceneTestSupport.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/io/TrajectoryInfosXml.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace qel::trajectory;
using scenetest::Handle;
using scenetest::Matrix;
using scenetest::TestElement;

namespace {

constexpr int Steps = 20;
constexpr int Changes = 300;

enum class Change { Reset, NewResult, Position, AllStepsDeleted };

struct Results
{
    Handle moved{new TestElement(QStringLiteral("moved"))};
    TrajectoryInfo simple;
    AdvancedTrajectoryInfo advanced;

    Results()
    {
        fill();
        simple.setSceneElement(moved.get());
    }

    void fill()
    {
        PointList points;
        MatrixMapList maps;
        TriangleList triangles;
        for (int i = 0; i < Steps; ++i) {
            points.push_back(Point(i, 0, 0, 1));
            maps.push_back({{moved, Matrix::translation(i, 0, 0)}});
            triangles.push_back(TriangleMatrix());
        }
        const ProperMotionFlags flags(Steps, false);
        const DeltaMap deltas;
        simple.setPointsAndMatricies(&points, &maps, &deltas, &flags);
        advanced.setTrianglesAndMatrices(&triangles, &maps, &deltas, &flags);
    }

    void change(Change kind, int i)
    {
        switch (kind) {
        case Change::Reset: // a model added resets both (on the adding thread)
            simple.reset();
            advanced.reset();
            break;
        case Change::NewResult:
            fill();
            break;
        case Change::Position: // a pass shows its step (timeTChanged)
            simple.setPosition(quint64(i % Steps));
            advanced.setPosition(quint64(i % Steps));
            break;
        case Change::AllStepsDeleted: { // the collision side drops every step
            std::size_t none = 0;
            qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED, &none);
            break;
        }
        }
        if (kind != Change::Position && i % 2)
            fill();
    }

    /// What the save writes; checks that the simple part is whole (as many points as poses).
    bool save() const
    {
        const QByteArray bytes = infos::write(0, simple, advanced, 1, 1);
        infos::Document document;
        QString error;
        return infos::read(bytes, &document, &error);
    }

    /// What the path windows read.
    quint64 window() const
    {
        return simple.stepCount() + simple.getPosition() + advanced.stepCount() + advanced.getPosition() +
               quint64(simple.getLambda() + advanced.getLambda());
    }
};

} // namespace

class TestResultThreads : public QObject
{
    Q_OBJECT

private slots:
    void changedOnAThreadWhileTheWindowAndTheSaveRead_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("reset") << int(Change::Reset);
        QTest::newRow("new result") << int(Change::NewResult);
        QTest::newRow("shown step") << int(Change::Position);
    }

    void changedOnAThreadWhileTheWindowAndTheSaveRead()
    {
        QFETCH(int, kind);
        Results results;
        std::atomic<bool> done{false};
        std::thread changer([&] {
            for (int i = 0; i < Changes; ++i)
                results.change(Change(kind), i);
            done = true;
        });
        bool whole = true;
        quint64 read = 0;
        for (int i = 0; i < 10 * Changes && !done; ++i) {
            read += results.window();
            whole &= results.save();
        }
        changer.join();
        QVERIFY(whole);
        QVERIFY(read > 0 || done);
    }

    /// The save on a command thread while the application thread drops every step.
    void savedOnAThreadWhileAllStepsAreDeleted()
    {
        Results results;
        std::atomic<bool> done{false};
        std::atomic<bool> whole{true};
        std::thread saver([&] {
            for (int i = 0; i < Changes; ++i)
                if (!results.save())
                    whole = false;
            done = true;
        });
        for (int i = 0; i < 10 * Changes && !done; ++i)
            results.change(Change::AllStepsDeleted, i);
        saver.join();
        QVERIFY(whole);
    }
};

QTEST_MAIN(TestResultThreads)
#include "tst_resultthreads.moc"
