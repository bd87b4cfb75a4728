/*
 * Checks how element positions and face selections are written into savepoint blocks, read back
 * and applied to a scene again. Most tests build a SceneFixture, let its SceneHistory write into a
 * Savepoint, change the scene and then restore, either by firing SAVEPOINT_RESTORE or by running
 * the restoresavepoint script line. The parsing tests need no scene and give blocks straight to
 * the savepointblocks functions. The savepoint list and the undo history belong to process-wide
 * singletons, so a test that leaves something there can disturb the next one; the fixture's
 * destructor empties the savepoint list for that reason.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/history/SceneHistory.h"
#include "ostrel/history/SceneSavepointBlocks.h"
#include "ostrel/history/SceneUndoObserver.h"
#include "ostrel/commands/StructureRefusal.h"
#include "tests/CapturedLog.h"
#include "tests/RunScriptLine.h"
#include "tests/SceneHoldOnThread.h"
#include "tests/CappedAddressSpace.h"
#include "ostrel/scene/StructureHolders.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace scenetest;
using qel::history::HistoryHandler;
using qel::history::Savepoint;
using qel::scene::Scene;
using qel::scene::SceneHistory;
using ScenePtr = qel::util::VyrPointer<Scene>;
namespace blocks = qel::scene::savepointblocks;

namespace {

using testsupport::CapturedLog;

/// A scene with the scene's savepoint data attached, as the scene module sets it up.
struct SceneFixture
{
    ScenePtr scene{new Scene()};
    // The lambda keeps the fixture's address and looks the scene up on each call, so the fixture
    // must stay where it was built. The unique_ptr member and the declared destructor already rule
    // out copying and moving it.
    std::unique_ptr<SceneHistory> history{new SceneHistory([this] { return scene.get(); })};

    // Takes a freshly allocated element and returns the handle, so that a test can go on changing
    // the element once it is in the scene.
    Handle add(SceneElement *element)
    {
        Handle handle(element);
        scene->addElement(handle);
        return handle;
    }
    ~SceneFixture()
    {
        // The history goes first, while the scene it looks up still exists, so emptying the scene
        // no longer reaches it. The savepoint list is cleared last because the handler outlives
        // the fixture.
        history.reset();
        scene->cleanScene();
        HistoryHandler::getInstance()->clearSavepoints();
    }
};

/// A model at (1, 2, 3) when the savepoint of that name was taken, at (50, 0, 0) now.
Handle jawMovedAfterSavepoint(SceneFixture &fixture, const char *name)
{
    Handle mesh = fixture.add(new TestElement("jaw", "SceneVCGModel"));
    mesh->setTransformMatrix(translation(1.0, 2.0, 3.0));
    // Allocated with new because it goes into the handler's list. Savepoints that a test keeps on
    // the stack are not added to that list.
    auto *savepoint = new Savepoint(name);
    fixture.history->savePositions(savepoint);
    HistoryHandler::getInstance()->addSavepoint(savepoint);
    // The move comes after saving, so a test can tell a restore, with x back at 1, from a refusal,
    // with x still at 50.
    mesh->setTransformMatrix(translation(50.0, 0.0, 0.0));
    return mesh;
}

/// Fires the restore event as the restore command does.
void restore(const Savepoint &savepoint, const QSet<QString> *types)
{
    // A null set stands for the whole savepoint, while a set without entries restores nothing; the
    // two must not be mixed up.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::history::SAVEPOINT_RESTORE,
                                                       const_cast<QSet<QString> *>(types), &savepoint);
}

// Lists a savepoint holding one dummy block, so that a test can see whether a later scene change
// empties the list.
Savepoint *listedSavepoint(const QString &name)
{
    auto *savepoint = new Savepoint(name);
    savepoint->addData("other", "x");
    HistoryHandler::getInstance()->addSavepoint(savepoint);
    return savepoint;
}

} // namespace

// Qt Test runs the private slots in turn and calls a slot once per row if a slot of the same name
// ending in _data fills a table. A failed check returns from the slot at once, so clean-up has to
// rest on destructors.
class TestSavepointData : public QObject
{
    Q_OBJECT
private slots:
    void typesAreRegisteredWhileTheDataLives()
    {
        {
            // The inner block ends the fixture's life, so the checks after it see the handler once
            // the history is gone.
            SceneFixture fixture;
            HistoryHandler *handler = HistoryHandler::getInstance();
            QVERIFY(handler->getType("positions"));
            QCOMPARE(handler->getType("selection")->getLabel(), QStringLiteral("Selection"));
        }
        QVERIFY(!HistoryHandler::getInstance()->getType("positions"));
        QVERIFY(!HistoryHandler::getInstance()->getType("selection"));
    }

    void positionsBlockNamesTheTrackedKindsInListOrder()
    {
        SceneFixture fixture;
        Handle light = fixture.add(new qel::scene::LightSource());
        light->setTransformMatrix(translation(0.1, 2.0, -3.0));
        fixture.add(new TestElement("other kind"));
        Handle mesh = fixture.add(new TestElement("jaw", "SceneVCGModel"));
        // An internal element is left out although its kind is tracked. Together with the
        // untracked element above, this makes four elements in the scene but two entries in the
        // block.
        auto *internal = new TestElement("hidden mesh", "SceneVCGModel");
        internal->setInternal(true);
        fixture.add(internal);

        Savepoint savepoint("s");
        fixture.history->savePositions(&savepoint);
        const QByteArray block = savepoint.getData("positions");
        QVERIFY(block.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        const auto elements = blocks::readPositions(block);
        QCOMPARE(int(elements.size()), 2);
        QCOMPARE(elements[0].name, light->getName());
        QCOMPARE(elements[1].name, QStringLiteral("jaw"));
        // Column 3 holds the translation. Numbers carry up to 18 significant digits, so 0.1 shows
        // the tail of its double value while 2 and -3 stay short.
        QVERIFY(block.contains("<column c=\"3\" x=\"0.100000000000000006\" y=\"2\" z=\"-3\" h=\"1\"/>"));
        // Read back in single precision.
        QCOMPARE(elements[0].matrix(0, 3), double(0.1f));
    }

    void positionsBlockOfAnEmptySceneHasAnEmptyRoot()
    {
        SceneFixture fixture;
        Savepoint savepoint("s");
        fixture.history->savePositions(&savepoint);
        // A positions block is written even when there is nothing to put in it, hence a count of
        // 1.
        QCOMPARE(savepoint.getCount(), uint64_t(1));
        QVERIFY(savepoint.getData("positions").contains("<matricies/>"));
        QVERIFY(blocks::readPositions(savepoint.getData("positions")).empty());
    }

    // Unlike savePositions, which adds its block even for an empty scene, saveSelection leaves the
    // savepoint untouched when there is no mesh element.
    void selectionWithoutMeshElementsAddsNoBlock()
    {
        SceneFixture fixture;
        fixture.add(new qel::scene::LightSource());
        Savepoint savepoint("s");
        fixture.history->saveSelection(&savepoint);
        QCOMPARE(savepoint.getCount(), uint64_t(0));
    }

    void restoringPutsElementsBack_data()
    {
        // With wholeSavepoint set, the restore gets a null set instead of one built from types.
        // The first and the last row both have an empty list, so this flag alone decides between
        // restoring everything and nothing.
        QTest::addColumn<bool>("wholeSavepoint");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("restored");
        QTest::newRow("no type set means everything") << true << QStringList() << true;
        QTest::newRow("positions chosen") << false << QStringList{"positions"} << true;
        QTest::newRow("only selection chosen") << false << QStringList{"selection"} << false;
        QTest::newRow("empty set") << false << QStringList() << false;
    }

    void restoringPutsElementsBack()
    {
        QFETCH(bool, wholeSavepoint);
        QFETCH(QStringList, types);
        QFETCH(bool, restored);

        SceneFixture fixture;
        Handle plane = fixture.add(new qel::scene::ClippingPlane());
        Handle mesh = fixture.add(new TestElement("jaw", "SceneVCGModel"));
        mesh->setTransformMatrix(translation(1.0, 2.0, 3.0) * rotationZ(0.25));
        plane->setTransformMatrix(translation(0.0, 0.0, 4.5));
        const Matrix savedMesh = *mesh->getTransformMatrix();
        Savepoint savepoint("s");
        fixture.history->savePositions(&savepoint);

        mesh->setTransformMatrix(translation(50.0, 0.0, 0.0));
        plane->setTransformMatrix(identity());
        const QSet<QString> set(types.begin(), types.end());
        restore(savepoint, wholeSavepoint ? nullptr : &set);

        if (restored) {
            // The rotation brings in sines and cosines that single precision rounds, hence the
            // tolerance of 1e-6. The plane's 4.5 is exact in single precision and is compared
            // without any.
            QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), savedMesh, 1e-6));
            QVERIFY(fuzzyEqual(*plane->getTransformMatrix(), translation(0.0, 0.0, 4.5), 0.0));
        } else {
            QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(50.0, 0.0, 0.0), 0.0));
        }
    }

    // A savepoint taken on a command thread while a move on another one changes a model:
    // each position saved is one the model had, never half of one and half of the next.
    void positionsTakenWhileAModelMoves()
    {
        SceneFixture fixture;
        Handle mesh = fixture.add(new TestElement("jaw", "SceneVCGModel"));
        mesh->setTransformMatrix(translation(1.0, 2.0, 3.0));
        // The mover switches between two positions that differ in x, y and z, so a mixture of both
        // can be recognised. It runs until this flag is set.
        std::atomic<bool> done{false};
        std::thread mover([&] {
            for (int i = 0; !done.load(); ++i)
                mesh->setTransformMatrix(i % 2 ? translation(1.0, 2.0, 3.0) : translation(50.0, 0.0, 0.0));
        });
        int torn = 0;
        QElapsedTimer clock;
        clock.start();
        // Saves over and over for 1.5 seconds, as a torn read depends on timing, and stops early
        // at the first one found.
        while (clock.elapsed() < 1500 && torn == 0) {
            Savepoint savepoint("s");
            fixture.history->savePositions(&savepoint);
            const auto elements = blocks::readPositions(savepoint.getData("positions"));
            const double x = elements.at(0).matrix(0, 3), y = elements.at(0).matrix(1, 3),
                         z = elements.at(0).matrix(2, 3);
            // The coordinates are whole numbers that survive single precision, so exact comparison
            // is right. A mixture such as (50, 2, 3) matches neither position and counts as torn.
            torn += !((x == 1.0 && y == 2.0 && z == 3.0) || (x == 50.0 && y == 0.0 && z == 0.0));
        }
        // The mover is stopped and joined before the check, because QCOMPARE returns on failure
        // and destroying a std::thread that is still joinable terminates the program.
        done = true;
        mover.join();
        QCOMPARE(torn, 0);
    }

    void restoreWaitsForNoComputation()
    {
        SceneFixture fixture;
        const Handle mesh = jawMovedAfterSavepoint(fixture, "before");

        // A trajectory or a search holds the scene: the restore would move its models.
        qel::scene::structureholders::beginComputation(*fixture.scene);
        // The computation is ended further down on this same thread, so a restore that waited for
        // it would never come back. The refusal has to arrive as the script line's result, with
        // the model still at x = 50.
        QCOMPARE(testsupport::runScriptLine("restoresavepoint(before)"),
                 qel::commands::scene::structureHeldText("restoresavepoint"));
        QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(50.0, 0.0, 0.0), 0.0));
        qel::scene::structureholders::endComputation(*fixture.scene);

        // An empty result means success. The same line now works, so the earlier refusal came from
        // the hold and left the savepoint usable.
        QCOMPARE(testsupport::runScriptLine("restoresavepoint(before)"), QString());
        QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(1.0, 2.0, 3.0), 1e-6));
    }

    // On the application thread, which never waits for background work, a restore is refused
    // while the scene is held, and the refusal names the holder: a computation, a report or
    // a project save.
    void restoreIsRefusedWhileTheSceneIsHeld_data() { testsupport::refusalTable(QStringLiteral("restoresavepoint")); }
    void restoreIsRefusedWhileTheSceneIsHeld()
    {
        // The rows come from refusalTable: kind selects the holder and reason is how the refusal
        // has to begin.
        QFETCH(int, kind);
        QFETCH(QString, reason);
        SceneFixture fixture;
        const Handle mesh = jawMovedAfterSavepoint(fixture, "held");

        {
            // The hold lasts until the end of this block, so the second restore below finds the
            // scene free again.
            const testsupport::SceneHoldOnThread hold(fixture.scene, testsupport::SceneHoldOnThread::Kind(kind));
            const QString refusal = testsupport::runScriptLine("restoresavepoint(held)");
            QVERIFY2(refusal.startsWith(reason), qPrintable(refusal));
            QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(50.0, 0.0, 0.0), 0.0));
        }
        QCOMPARE(testsupport::runScriptLine("restoresavepoint(held)"), QString());
        QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(1.0, 2.0, 3.0), 1e-6));
    }

    void missingElementIsReportedAndTheRestStillApplied()
    {
        SceneFixture fixture;
        Handle mesh = fixture.add(new TestElement("jaw", "SceneVCGModel"));
        // The missing name comes first in the block, so the jaw reaches (7, 8, 9) only if loading
        // goes on after the warning.
        blocks::ElementMatrix gone{"gone", translation(1, 1, 1)};
        blocks::ElementMatrix jaw{"jaw", translation(7, 8, 9)};
        CapturedLog log;
        fixture.history->loadPositions(blocks::writePositions({gone, jaw}));
        QVERIFY(log.sink->contains("Element with name 'gone' was not found!", qel::log::Warning));
        QVERIFY(fuzzyEqual(*mesh->getTransformMatrix(), translation(7, 8, 9), 0.0));
    }

    void partialAndStrayColumns()
    {
        const QByteArray block = "<?xml version=\"1.0\"?><matricies><elementmatrix referencename=\"a\">"
                                 "<column c=\"0\" x=\"2\" y=\"0\" z=\"0\" h=\"0\"/>"
                                 "<column c=\"7\" x=\"9\" y=\"9\" z=\"9\" h=\"9\"/>"
                                 "<column c=\"-1\" x=\"9\" y=\"9\" z=\"9\" h=\"9\"/>"
                                 "<column c=\"3\" x=\"4\" y=\"5\" z=\"6\" h=\"1\"/>"
                                 "</elementmatrix><elementmatrix referencename=\"b\"/></matricies>";
        const auto elements = blocks::readPositions(block);
        QCOMPARE(int(elements.size()), 2);
        // Column 0 puts 2 at (0, 0) and column 3 puts 4, 5, 6 in the translation. Indices 7 and -1
        // lie outside 0 to 3 and are ignored, and columns 1 and 2, which the block leaves out,
        // stay as in the identity.
        Matrix expected = translation(4, 5, 6);
        expected(0, 0) = 2.0;
        QCOMPARE(elements[0].matrix, expected);
        // The matrix starts over as the identity for the next element.
        QVERIFY(elements[1].matrix.isIdentity());
        QCOMPARE(elements[1].name, QStringLiteral("b"));
    }

    void selectionBlockRoundTrip()
    {
        // The count of 4 differs on purpose from the three faces listed: it is written as given,
        // and reading still returns just the three faces.
        blocks::FaceSelection jaw{"jaw", 4, {1, 5, 9}};
        blocks::FaceSelection empty{"empty", 0, {}};
        const QByteArray block = blocks::writeSelection({jaw, empty});
        QVERIFY(block.contains("<selection ref=\"jaw\" count=\"4\"><face>1</face><face>5</face><face>9</face></selection>"));
        const auto read = blocks::readSelection(block);
        QCOMPARE(int(read.size()), 2);
        QCOMPARE(read[0].name, QStringLiteral("jaw"));
        QCOMPARE(read[0].faces, (std::vector<unsigned int>{1, 5, 9}));
        QCOMPARE(read[1].faces, std::vector<unsigned int>());
    }

    void selectionBlockSkipsFacesThatAreNoNumbers()
    {
        // The entry x is no number and -1 is no unsigned index. Both are dropped without ending
        // the read, which leaves 3 and 7 in their order.
        const QByteArray block = "<?xml version=\"1.0\"?><selections><selection ref=\"a\" count=\"4000000000\">"
                                 "<face>3</face><face>x</face><face>-1</face><face>7</face></selection></selections>";
        const auto read = blocks::readSelection(block);
        QCOMPARE(int(read.size()), 1);
        QCOMPARE(read[0].faces, (std::vector<unsigned int>{3, 7}));
    }

    void selectionCountsReserveNoMoreThanTheBlockHolds()
    {
        // Every damaged count alone used to reserve megabytes that stayed with the result.
        QByteArray block = "<selections>";
        for (int i = 0; i < 50; ++i)
            block += "<selection ref=\"a\" count=\"4294967295\"/>";
        block += "</selections>";
        const auto read = blocks::readSelection(block);
        QCOMPARE(int(read.size()), 50);
        for (const auto &selection : read) {
            QCOMPARE(selection.count, 4294967295u);
            // A face entry takes at least 14 bytes: 6 for the opening tag, one digit and 7 for the
            // closing tag. This block has 12 + 50 * 39 + 13 = 1975 bytes, so no selection may keep
            // room for more than 141 faces, although the announced count itself is preserved.
            QVERIFY(selection.faces.capacity() * 14 <= std::size_t(block.size()));
        }
    }

    void selectionCountsOfOneBlockReserveNoMoreTogether()
    {
        // A 1 MiB block of selections that each announce 2^32 - 1 faces: bounded one by one
        // by the bytes after them, they reserved gigabytes together. The read runs in a
        // child whose address space is capped at 256 MB above what it maps.
        QByteArray block = "<selections>";
        const QByteArray entry = "<selection count=\"4294967295\"/>";
        // The 13 bytes held back are for the closing tag, so the finished block stays below 1 MiB.
        while (block.size() + entry.size() < 1024 * 1024 - 13)
            block += entry;
        block += "</selections>";
        // The opening and closing tags take 12 + 13 = 25 bytes and an entry takes 31. The block
        // ends up at 1048569 bytes, which gives 1048544 / 31 = 33824 entries.
        const int entries = (block.size() - 25) / entry.size();
        QVERIFY(entries > 30000);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address-space cap does not combine with AddressSanitizer's shadow memory");
#else
        // QCOMPARE returns without a value on failure and cannot be used in a lambda that returns
        // int, so the outcome is 0 for a pass and 1 for a failure. Here the capacities are added
        // up: together they may hold at most 1048569 / 14, that is 74897 faces.
        const int result = testsupport::runWithCappedAddressSpace([&block, entries] {
            const auto read = blocks::readSelection(block);
            std::size_t reserved = 0;
            for (const auto &selection : read)
                reserved += selection.faces.capacity();
            return int(read.size()) == entries && reserved * 14 <= std::size_t(block.size()) ? 0 : 1;
        });
        QCOMPARE(result, 0);
#endif
    }

    void trackedKindsClearTheSavepoints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("light source") << "Lightsource" << true;
        QTest::newRow("clipping plane") << "ClippingPlane" << true;
        QTest::newRow("mesh element") << "SceneVCGModel" << true;
        QTest::newRow("bounding box") << "BoundingBox" << false;
        QTest::newRow("line") << "Lines" << false;
    }

    void trackedKindsClearTheSavepoints()
    {
        QFETCH(QString, kind);
        QFETCH(bool, cleared);
        SceneFixture fixture;
        listedSavepoint("kept?");
        Handle element = fixture.add(new TestElement("e", kind));
        QCOMPARE(HistoryHandler::getInstance()->getSavepoints().empty(), cleared);
        // The list is filled again so that the check after the removal does not merely see what
        // the adding did. For an untracked kind both savepoints stay listed.
        listedSavepoint("again");
        fixture.scene->removeElement(element);
        QCOMPARE(HistoryHandler::getInstance()->getSavepoints().empty(), cleared);
    }

    // The element is not put into any scene: its destruction at the end of the inner block is
    // enough to empty the undo history while the observer lives.
    void destroyingAnyElementClearsTheUndoHistory()
    {
        struct Step : qel::main::Memento
        {
            void restore() override {}
            qel::main::Memento *createCounterpart() override { return new Step(); }
        };
        qel::scene::SceneUndoObserver observer;
        auto *manager = qel::main::UndoRedoManager::getInstance();
        manager->addMemento(new Step());
        // Makes sure there is something to undo first; otherwise the last check would pass without
        // the observer doing anything.
        QVERIFY(manager->canUndo());
        { Handle element(new TestElement("short lived")); }
        QVERIFY(!manager->canUndo());
    }
};

QTEST_MAIN(TestSavepointData)
#include "tst_savepointdata.moc"
