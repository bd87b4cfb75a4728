// A project save beside a change of the scene's elements: the modules write what they keep
// of each element from the save's first entry to its last, so "clearscene" started on a
// command thread meanwhile waits for the save, and the save writes the scene it began with.
#include "harrowby/ProjectTestSupport.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/commands/ClearScene.h"
#include "harrowby/commands/Save.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/StructureHolders.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace projecttest;
using namespace qel::commands::project;
namespace projectevents = qel::project::projectevents;

class TestSaveWhileChanging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    }

    void aChangeWaitsForTheSave()
    {
        fillScene();
        const auto scene = qel::scene::GlobalScene::get();
        // A module that writes slowly: its part of the save goes on until released.
        std::atomic<bool> writing{false};
        std::atomic<bool> release{false};
        int owner = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            projectevents::PROJECT_SAVING,
            [&](qel::main::Event *) {
                writing = true;
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            &owner);
        std::atomic<bool> saved{false};
        std::atomic<bool> cleared{false};
        std::thread saving;
        std::thread clearing;
        // However the test ends, the save is let go and both threads are joined.
        struct Ending
        {
            std::atomic<bool> &release;
            std::thread &saving;
            std::thread &clearing;
            int *owner;
            ~Ending()
            {
                release = true;
                if (saving.joinable())
                    saving.join();
                if (clearing.joinable())
                    clearing.join();
                qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(owner);
            }
        } ending{release, saving, clearing, &owner};
        saving = std::thread([&] {
            Save save;
            saved = run(save, {m_Dir.filePath(QStringLiteral("while.qelproject"))});
        });
        // The save hands the windows' part to this thread: events go on while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(writing.load(), 30000);

        clearing = std::thread([&] {
            ClearScene clear(false);
            cleared = run(clear, {});
        });
        QTRY_COMPARE_WITH_TIMEOUT(qel::scene::structureholders::waitingChanges(*scene), 1, 30000);
        QVERIFY(scene->getSceneElement(QStringLiteral("lower jaw")));
        QVERIFY(!cleared.load());

        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(saved.load() && cleared.load(), 30000);
        QVERIFY(!scene->getSceneElement(QStringLiteral("lower jaw")));
    }
};

QTEST_MAIN(TestSaveWhileChanging)
#include "tst_savewhilechanging.moc"
