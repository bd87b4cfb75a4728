// A project save beside a change of the scene's elements or a computation: the modules write
// what they keep of each element (the collision steps) from the save's first entry to its
// last, so "clearscene" or a computation begun on another thread meanwhile waits for the
// save, and a save with the modules' data waits for a running computation.
#include "harrowby/ProjectTestSupport.h"

#include "SceneHoldOnThread.h"
#include "harrowby/ProjectEvents.h"
#include "harrowby/commands/ClearScene.h"
#include "harrowby/commands/Save.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/StructureHolders.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace projecttest;
using namespace qel::commands::project;
namespace holders = qel::scene::structureholders;
namespace projectevents = qel::project::projectevents;

namespace {

/// Runs the body on a thread of its own; joined when the runner goes.
class Runner
{
public:
    explicit Runner(std::function<void()> body) : m_Thread([this, body] { body(); m_Done = true; }) {}
    ~Runner() { m_Thread.join(); }
    bool done() const { return m_Done.load(); }

private:
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

/// A project save with the modules' data on a thread of its own; with `hold`, a module's
/// part of it goes on until release (a module that writes slowly). Let go and joined
/// however the test ends.
class SaveOnThread
{
public:
    SaveOnThread(const QString &fileName, bool hold)
    {
        if (hold)
            qel::main::EventManager::getInstance()->registerEventFunction(
                projectevents::PROJECT_SAVING,
                [this](qel::main::Event *) {
                    m_Writing = true;
                    while (!m_Release.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                },
                this);
        m_Runner = std::make_unique<Runner>([this, fileName] {
            Save save;
            m_Saved = run(save, {fileName});
        });
    }
    ~SaveOnThread()
    {
        release();
        m_Runner.reset();
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    }
    bool writing() const { return m_Writing.load(); }
    bool saved() const { return m_Runner->done() && m_Saved.load(); }
    void release() { m_Release = true; }

    /// Lets the save go when it ends: declared after a runner that may wait for the save,
    /// it goes before that runner is joined.
    struct LetGo
    {
        SaveOnThread &save;
        ~LetGo() { save.release(); }
    };

private:
    std::atomic<bool> m_Writing{false};
    std::atomic<bool> m_Release{false};
    std::atomic<bool> m_Saved{false};
    std::unique_ptr<Runner> m_Runner;
};

} // namespace

class TestSaveWhileChanging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    QString file(const char *name) const { return m_Dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
        // The main window is made here, before any thread of the tests asks for it.
        QVERIFY(qel::main::Overseer::getInstance()->getMainWindow());
    }

    void init() { fillScene(); }

    void aChangeWaitsForTheSave()
    {
        const auto scene = qel::scene::GlobalScene::get();
        SaveOnThread saving(file("while.qelproject"), true);
        // The save hands the windows' part to this thread: events go on while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(saving.writing(), 30000);
        std::atomic<bool> cleared{false};
        const Runner clearing([&cleared] {
            ClearScene clear(false);
            cleared = run(clear, {});
        });
        const SaveOnThread::LetGo letGo{saving};
        QTRY_COMPARE_WITH_TIMEOUT(holders::waitingChanges(*scene), 1, 30000);
        QVERIFY(scene->getSceneElement(QStringLiteral("lower jaw")));
        QVERIFY(!clearing.done());

        saving.release();
        QTRY_VERIFY_WITH_TIMEOUT(saving.saved() && clearing.done(), 30000);
        QVERIFY(cleared.load());
        QVERIFY(!scene->getSceneElement(QStringLiteral("lower jaw")));
    }

    // The application thread never waits for the save: a change there is refused, and the
    // console's reason names the save (not a report).
    void aChangeOnTheApplicationThreadIsRefusedNamingTheSave()
    {
        const auto scene = qel::scene::GlobalScene::get();
        SaveOnThread saving(file("named.qelproject"), true);
        QTRY_VERIFY_WITH_TIMEOUT(saving.writing(), 30000);
        const SaveOnThread::LetGo letGo{saving};
        ClearScene clear(false);
        QString error;
        QVERIFY(!run(clear, {}, &error));
        QCOMPARE(error, QStringLiteral("The scene is being read by a project save: 'clearscene' changes its elements "
                                       "and is refused; run it when the save is done"));
        QVERIFY(scene->getSceneElement(QStringLiteral("lower jaw")));

        saving.release();
        QTRY_VERIFY_WITH_TIMEOUT(saving.saved(), 30000);
    }

    void aComputationWaitsForTheSave()
    {
        const auto scene = qel::scene::GlobalScene::get();
        SaveOnThread saving(file("before.qelproject"), true);
        QTRY_VERIFY_WITH_TIMEOUT(saving.writing(), 30000);
        std::atomic<bool> computed{false};
        const Runner computation([&scene, &computed] {
            holders::beginComputation(*scene);
            computed = true;
            holders::endComputation(*scene);
        });
        const SaveOnThread::LetGo letGo{saving};
        QTRY_COMPARE_WITH_TIMEOUT(holders::waitingComputations(*scene), 1, 30000);
        QVERIFY(!computed.load());

        saving.release();
        QTRY_VERIFY_WITH_TIMEOUT(saving.saved() && computation.done(), 30000);
    }

    void theSaveWaitsForARunningComputation()
    {
        const auto scene = qel::scene::GlobalScene::get();
        std::unique_ptr<SaveOnThread> saving;
        {
            const testsupport::SceneHoldOnThread computation(scene, testsupport::SceneHoldOnThread::Computation);
            saving = std::make_unique<SaveOnThread>(file("after.qelproject"), false);
            QTRY_COMPARE_WITH_TIMEOUT(holders::waitingComputations(*scene), 1, 30000);
            QVERIFY(!saving->saved());
        }
        QTRY_VERIFY_WITH_TIMEOUT(saving->saved(), 30000);
    }
};

QTEST_MAIN(TestSaveWhileChanging)
#include "tst_savewhilechanging.moc"
