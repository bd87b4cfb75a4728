/*
 * Runs the commands that delete, create and clean time steps, and those that change display and
 * settings, as script lines against one controller that lives for the whole class. Most tests
 * build their own JawScene, record steps by lowering the upper jaw piece towards the other, run a
 * line and compare the stored faces with what was there before. Where the reason of a failure
 * matters, the line goes through testsupport::runScriptLine, which hands back the error text or an
 * empty string on success; run() stays true for many failing lines. Results must not outlive their
 * scene, since one test expects the controller to hold none.
 */
#include "kestovar/controller/ControllerTestSupport.h"
#include "CapturedLog.h"
#include "RunScriptLine.h"
#include "kestovar/WorkWaitingForAnAnswer.h"
#include "ostrel/SceneTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/display/CollisionDisplayCommands.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kernel/main/events/GlobalEvents.h"

#include <QFile>
#include <QSettings>
#include <QThreadPool>

#include <memory>
#include <mutex>

// The commands that edit time steps, keep faces and change the collision settings, run
// from script lines on a scene of two jaw pieces.

using namespace controllertest;

namespace {

// Looks at the lower model only. Every model should hold the same number of steps, so tests that
// change the count compare the upper model separately.
size_t steps(JawScene &jaws)
{
    return jaws.groupsOf(jaws.lower)->getCollisionTimes();
}

/// Ten steps, the last ones in contact.
void record(JawScene &jaws, int count)
{
    // Each lowering adds one step, so ten of them give the indices 0 to 9 and the last valid step
    // is always one below the count.
    for (int i = 0; i < count; ++i)
        jaws.lowerBy(0.04);
}

// Clears the old selection first, so that exactly the given faces are selected afterwards. The
// cast is unchecked: the element passed in has to be a mesh model.
void selectFaces(const ElementHandle &m, const std::set<size_t> &faces)
{
    auto *model = static_cast<SceneVCGModel *>(m.get());
    model->clearFaceSelection();
    model->addFaceSelection(std::vector<unsigned int>(faces.begin(), faces.end()));
}

/// What the steps of the lower model hold: the faces and the overlay colour of each.
struct Steps
{
    // The position in both vectors is the step. Faces are kept as indices instead of pointers into
    // groups, so a snapshot stays comparable after the command has deleted those groups.
    std::vector<std::set<size_t>> faces;
    std::vector<QColor> colours;
    // Compares faces and colours but not how the faces are divided into groups; two states that
    // differ only in that count as equal.
    bool operator==(const Steps &other) const { return faces == other.faces && colours == other.colours; }
};

Steps stepsOf(JawScene &jaws)
{
    Steps out;
    CollisionGroups *groups = jaws.groupsOf(jaws.lower);
    for (size_t t = 0; t < groups->getCollisionTimes(); ++t) {
        out.faces.push_back(jaws.facesAt(jaws.lower, t));
        out.colours.push_back(groups->getOverlayColorTimeT(t));
    }
    return out;
}

} // namespace

class TestTimestepCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void deleteTimesteps_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("left");
        // The error text the line must fail with, or an empty string when it must succeed. Leading
        // blanks belong to the text and are compared as well.
        QTest::addColumn<QString>("message");
        // Both ends belong to the range: steps 2, 3 and 4 go, and 7 of 10 are left.
        QTest::newRow("2 to 4") << "2,4" << 7 << QString();
        // The number of steps comes from the difference, not from the truncated ends: 3.2 - 1.5 +
        // 1 is 2.7, so two steps go and 8 are left. Cutting the ends to 1 and 3 first would remove
        // three and leave 7.
        QTest::newRow("integer part of the count") << "1.5,3.2" << 8 << QString();
        // Ten steps end at index 9, so 10 is the smallest end that has to be refused.
        QTest::newRow("to equal to the count") << "2,10" << 10 << " \"to\" value is larger then timesteps available";
        QTest::newRow("from below 0") << "-1,3" << 10 << "\"from\" value can not be less then 0";
        QTest::newRow("from above to") << "5,3" << 10 << " \"from\" value can not be less then \"to\" value";
        QTest::newRow("everything") << "" << 0 << QString();
    }
    void deleteTimesteps()
    {
        QFETCH(QString, arguments);
        QFETCH(int, left);
        QFETCH(QString, message);
        JawScene jaws;
        record(jaws, 10);
        QCOMPARE(steps(jaws), size_t(10));
        // Three steps in front of step 5 are deleted in the "2,4" row, so its faces must turn up
        // at index 2 afterwards. This shows that the right steps went, which the count alone
        // cannot.
        const std::set<size_t> fifth = jaws.facesAt(jaws.lower, 5);
        const Steps before = stepsOf(jaws);
        // A refused range fails the line with its reason and deletes nothing.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("deletetimesteps(%1)").arg(arguments)), message);
        QCOMPARE(steps(jaws), size_t(left));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(left));
        if (arguments == QLatin1String("2,4"))
            QCOMPARE(jaws.facesAt(jaws.lower, 2), fifth);
        if (!message.isEmpty())
            QVERIFY(stepsOf(jaws) == before);
    }

    // A script line's deletion while a report started from the menu reads the results: the
    // application thread answers while the deletion waits, and the steps named go once the
    // reader has let go.
    void deletionsWaitForAReaderWithTheApplicationThreadAnswering_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("left");
        QTest::newRow("2 to 4") << "2,4" << 7;
        QTest::newRow("everything") << "" << 0;
    }
    void deletionsWaitForAReaderWithTheApplicationThreadAnswering()
    {
        QFETCH(QString, arguments);
        QFETCH(int, left);
        JawScene jaws;
        record(jaws, 10);
        const std::set<size_t> fifth = jaws.facesAt(jaws.lower, 5);
        WorkWaitingForAnAnswer reader(readingTheResults);
        // Makes sure the reader really has hold of the results before the deletion starts;
        // otherwise the deletion might go through without ever having to wait.
        QVERIFY(reader.holding());
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("deletetimesteps(%1)").arg(arguments)), QString());
        // The reader's work has to be over before its answered flag is read.
        reader.join();
        QVERIFY2(reader.answered, "the application thread stood still behind a reader of the results");
        QCOMPARE(steps(jaws), size_t(left));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(left));
        // After deleting everything there is no step 2 to look at.
        if (left > 0)
            QCOMPARE(jaws.facesAt(jaws.lower, 2), fifth);
    }

    // A run deletes a step while the range deletion waits for it: the range, checked against
    // the steps before, would now name other steps. The line fails saying why, and only the
    // run's deletion happened.
    void aRangeDeletionWaitingWhileAStepGoesDeletesNothingAndSaysWhy()
    {
        JawScene jaws;
        record(jaws, 10);
        const Steps before = stepsOf(jaws);
        // The first function takes the lock on the steps and returns the function that releases
        // it; the second is the work done in between, here the deletion of step 0.
        WorkWaitingForAnAnswer run(
            [] {
                // A unique_lock can be moved but not copied, and a lambda holding one could not be
                // copied either. The shared pointer makes the returned lambda copyable while there
                // is still only one lock.
                auto held = std::make_shared<std::unique_lock<std::recursive_mutex>>(Handler::getInstance()->holdSteps());
                return [held] { held->unlock(); };
            },
            [] { Handler::getInstance()->deleteTimestep(0); });
        QVERIFY(run.holding());
        // With step 0 gone, the indices 2 to 4 stand for what used to be steps 3 to 5. Going on
        // would delete a step that was not asked for, so the whole range is refused.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("deletetimesteps(2,4)")),
                 QStringLiteral("The time steps were not deleted: time steps were deleted while the deletion waited for "
                                "other work"));
        run.join();
        QVERIFY(run.answered);
        // Nine, not six: only the one step deleted by the other work is missing.
        QCOMPARE(steps(jaws), size_t(9));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(9));
        // The remaining steps have to be the old ones without the first, in the same order.
        QVERIFY(stepsOf(jaws).faces == std::vector<std::set<size_t>>(before.faces.begin() + 1, before.faces.end()));
    }

    void refusalsFailTheLineAndChangeNothing_data()
    {
        QTest::addColumn<bool>("models"); // ten recorded steps, or no collision data at all
        QTest::addColumn<QString>("line"); // %1: the lower model's name
        QTest::addColumn<QString>("message");
        const QString toTooLarge = QStringLiteral(" \"to\" value is larger then timesteps available");
        QTest::newRow("faces: to beyond the last step") << true << "deletefacesfromtimesteps(8,10)" << toTooLarge;
        QTest::newRow("faces: from below 0") << true << "deletefacesfromtimesteps(-1,3)"
                                             << "\"from\" value can not be less then 0";
        QTest::newRow("faces: from above to") << true << "deletefacesfromtimesteps(5,3)"
                                              << " \"from\" value can not be less then \"to\" value";
        // Step 10 is one past the end, while its colour values are valid, so the step must be what
        // is refused.
        QTest::newRow("colour: step count") << true << "setelementtimestepcolor(\"%1\",10,1,2,3)" << "timestep not valid";
        // The step, 9, is valid here, which leaves the value 300 as the only reason to refuse the
        // line.
        QTest::newRow("colour: value") << true << "setelementtimestepcolor(\"%1\",9,1,2,300)"
                                       << "Color values can only be set between 0 and 255";
        QTest::newRow("select: unknown model") << true << "selectcollision(nobody,1)"
                                               << "Element with name 'nobody' was not found";
        QTest::newRow("select: face beyond the mesh") << true << "selectcollision(\"%1\",100000)"
                                                      << "Given face index is invalid";
        QTest::newRow("export: mode") << true << "exportcollisiondata(never.csv,4)" << "Invalid mode selected.";
        // These lines need results to work on. Even the forms without arguments have to fail when
        // there are none, instead of ending quietly with nothing done.
        for (const char *command : {"deletetimesteps", "deletetimesteps(0,1)", "deletefacesfromtimesteps",
                                    "subordinateFaces", "checkgroupintegrity"})
            QTest::addRow("no data: %s", command) << false << QString::fromLatin1(command) << "no scene elements";
    }
    void refusalsFailTheLineAndChangeNothing()
    {
        QFETCH(bool, models);
        QFETCH(QString, line);
        QFETCH(QString, message);
        if (!models) {
            // A precondition, not a result: these rows only make sense if the scenes of earlier
            // tests have taken their results with them.
            QVERIFY(Handler::getInstance()->getCollisionGroups()->empty());
            QCOMPARE(testsupport::runScriptLine(line), message);
            return;
        }
        JawScene jaws;
        record(jaws, 10);
        // Faces of the last steps are selected: a range taken for valid would remove them.
        selectFaces(jaws.lower, jaws.facesAt(jaws.lower, 9));
        // Taken after the selection is set and just before the line runs, so any difference later
        // comes from the command.
        const Steps before = stepsOf(jaws);
        // arg() is applied only to lines that have a placeholder, as Qt prints a warning when
        // there is none to replace.
        QCOMPARE(testsupport::runScriptLine(line.contains(QLatin1String("%1")) ? line.arg(jaws.lower->getName()) : line),
                 message);
        QVERIFY(stepsOf(jaws) == before);
        // The name has no directory, so a file written by mistake would appear in the working
        // directory.
        QVERIFY(!QFile::exists(QStringLiteral("never.csv")));
        static_cast<SceneVCGModel *>(jaws.lower.get())->clearFaceSelection();
    }

    void deleteFacesFromTimesteps_data()
    {
        QTest::addColumn<int>("threads");
        // The same checks run with one and with four threads in the global pool, as the outcome
        // must not depend on how the work is spread.
        QTest::newRow("one thread") << 1;
        QTest::newRow("pool") << 4;
    }
    void deleteFacesFromTimesteps()
    {
        QFETCH(int, threads);
        QThreadPool *pool = QThreadPool::globalInstance();
        // The global pool belongs to the whole process, so its size is remembered here and put
        // back at the end.
        const int before = pool->maxThreadCount();
        pool->setMaxThreadCount(threads);
        JawScene jaws;
        record(jaws, 10);
        const size_t last = steps(jaws) - 1;
        const std::set<size_t> contact = jaws.facesAt(jaws.lower, last);
        QVERIFY(!contact.empty());
        // The faces of one group at the last step, selected: gone from steps 8 and 9 only.
        CollisionGroup *group = jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(last)->front();
        std::set<size_t> chosen;
        // The group stores pointers to faces, while the selection takes indices; index() turns
        // each pointer into its position in the mesh.
        for (const CFaceO *f : group->getFaces())
            chosen.insert(meshOf(jaws.lower).index(f));
        selectFaces(jaws.lower, chosen);
        // Step 7 lies just before the range from 8 to 9, so a start that is off by one would show
        // up here.
        const std::set<size_t> seventh = jaws.facesAt(jaws.lower, 7);
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_APPEARANCE_CHANGED);
        QVERIFY(run(QStringLiteral("deletefacesfromtimesteps(8,%1)").arg(last)));
        for (size_t t : {size_t(8), last}) {
            const std::set<size_t> now = jaws.facesAt(jaws.lower, t);
            for (size_t f : chosen)
                QVERIFY(!now.count(f));
            // A group that loses its last face has to disappear from its step; one with no faces
            // must not stay in the list.
            for (CollisionGroup *g : *jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(t))
                QVERIFY(g->getNumberOfFaces() > 0);
        }
        QCOMPARE(jaws.facesAt(jaws.lower, 7), seventh);
        // One event for the whole command, however many steps and models were changed.
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_APPEARANCE_CHANGED), 1);
        static_cast<SceneVCGModel *>(jaws.lower.get())->clearFaceSelection();
        pool->setMaxThreadCount(before);
    }

    void createTimestepFromSelection()
    {
        JawScene jaws;
        record(jaws, 2);
        // The indices are picked freely and have nothing to do with contact: the new step must
        // hold what is selected, not what a collision pass would find.
        selectFaces(jaws.lower, {3, 4, 5, 100});
        QVERIFY(run(QStringLiteral("createtimestepfromselection")));
        // Two steps were recorded, so the new one is appended at index 2, which also becomes the
        // current step.
        QCOMPARE(steps(jaws), size_t(3));
        QCOMPARE(jaws.facesAt(jaws.lower, 2), (std::set<size_t>{3, 4, 5, 100}));
        // A model without selection still gets its (empty) step, and selections are cleared.
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(3));
        QVERIFY(jaws.facesAt(jaws.upper, 2).empty());
        QVERIFY(static_cast<SceneVCGModel *>(jaws.lower.get())->getSelectedFaces().empty());
        QCOMPARE(Handler::getInstance()->getCurrentCollisionTimeT(), size_t(2));
    }

    void createTimestepChecksEveryModelFirst()
    {
        // Regression: a model without collision data ended the command after the models
        // before it had their new step, leaving different step counts.
        JawScene jaws;
        ElementHandle stray = model(QStringLiteral("stray"), jawPatch(4, 5.0, 1.0, 0.0));
        jaws.scene->addElement(stray);
        record(jaws, 2);
        Handler *controller = Handler::getInstance();
        // The map stores plain pointers, and erase() drops the entry without deleting the groups.
        // That is why the test can hold on to them and put them back before the element leaves the
        // scene.
        qel::collision::CollisionGroupsMap *results = controller->getCollisionGroups();
        CollisionGroups *kept = results->at(stray.get());
        results->erase(stray.get());
        QVERIFY(run(QStringLiteral("createtimestepfromselection")));
        // Both jaw pieces still have two steps. The missing entry must be noticed before any model
        // gets its new step, or their counts would drift apart.
        QCOMPARE(steps(jaws), size_t(2));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(2));
        (*results)[stray.get()] = kept;
        jaws.scene->removeElement(stray);
    }

    void subordinateFaces()
    {
        JawScene jaws;
        selectFaces(jaws.upper, {7, 8});
        QVERIFY(run(QStringLiteral("subordinateFaces")));
        QCOMPARE(Handler::getInstance()->getSubordinatedFaces(),
                 (qel::collision::FaceSet{&meshOf(jaws.upper).face[7], &meshOf(jaws.upper).face[8]}));
        // The second run finds nothing selected and must leave the set empty: the command replaces
        // the subordinated faces and does not add to them.
        static_cast<SceneVCGModel *>(jaws.upper.get())->clearFaceSelection();
        QVERIFY(run(QStringLiteral("subordinateFaces")));
        QVERIFY(Handler::getInstance()->getSubordinatedFaces().empty());
    }

    void nonMeshEntriesAreReportedAndSkipped()
    {
        // Regression: such an entry built an error without raising it and stopped the
        // command before the clean-up; now it is reported and the other models are done.
        JawScene jaws;
        record(jaws, 2);
        // An element that is not a mesh model but has an entry in the results, which is the case
        // the commands have to skip.
        scenetest::TestElement stranger(QStringLiteral("stranger"));
        auto *strangerGroups = new CollisionGroups(nullptr);
        // Two empty steps, as many as the jaw pieces have, so that the entry differs from the
        // others only in its kind of element.
        for (int i = 0; i < 2; ++i) {
            strangerGroups->startNewCollisionForTimeT();
            strangerGroups->finishNewCollisionForTimeT();
        }
        qel::collision::CollisionGroupsMap *results = Handler::getInstance()->getCollisionGroups();
        (*results)[&stranger] = strangerGroups;
        const std::set<size_t> contact = jaws.facesAt(jaws.lower, 1);
        QVERIFY(!contact.empty());
        selectFaces(jaws.lower, contact);
        testsupport::CapturedLog log;
        QVERIFY(run(QStringLiteral("deletefacesfromtimesteps")));
        QVERIFY(log.sink->contains(QStringLiteral("a none scenevcgmodel in allcollisiongroups!?"), qel::log::Error));
        QVERIFY(jaws.facesAt(jaws.lower, 1).empty());
        // Having no faces left is not enough: the list of groups itself must be empty as well.
        QVERIFY(jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(1)->empty());
        QVERIFY(run(QStringLiteral("subordinateFaces")));
        // Deleting faces from steps does not clear the selection, so the same contact faces are
        // still selected and are all taken over here.
        QCOMPARE(Handler::getInstance()->getSubordinatedFaces().size(), contact.size());
        // The stranger is a local object and its groups are deleted next, so the entry has to
        // leave the map first; it would otherwise keep two dangling pointers.
        results->erase(&stranger);
        delete strangerGroups;
        static_cast<SceneVCGModel *>(jaws.lower.get())->clearFaceSelection();
    }

    void displayCommands()
    {
        JawScene jaws;
        qel::scene::SceneElement *display =
            jaws.lower->findFirstChildOfType(qel::scene::collision::SceneCollision::TypeName, false).get();
        QVERIFY(display && display->isVisible());
        // The command acts on the element that has the focus, which is why the focus is set before
        // isDisabled() and execute() are called.
        jaws.scene->setFocus(jaws.lower);
        qel::commands::collision::HideCollision hide;
        QVERIFY(!hide.isDisabled());
        hide.execute();
        QVERIFY(!display->isVisible());
        // Running the same command again shows the display once more: it toggles, whatever its
        // name says.
        hide.execute();
        QVERIFY(display->isVisible());
        // An element without a collision display disables the command.
        const qel::scene::SceneElement::Handle plain(new scenetest::TestElement(QStringLiteral("plain")));
        jaws.scene->addElement(plain);
        jaws.scene->setFocus(plain);
        QVERIFY(hide.isDisabled());
        jaws.scene->removeElement(plain);

        testsupport::CapturedLog log;
        // The number of faces is one past the last valid index, so it is the smallest value that
        // has to be refused.
        const int faces = int(meshOf(jaws.lower).face.size());
        QVERIFY(run(QStringLiteral("selectcollision(\"%1\",%2)").arg(jaws.lower->getName()).arg(faces)));
        QVERIFY(log.sink->contains(QStringLiteral("The command 'selectcollision' failed: Given face index is invalid")));
        QVERIFY(run(QStringLiteral("selectcollision(nobody,1)")));
        QVERIFY(log.sink->contains(QStringLiteral("Element with name 'nobody' was not found")));
        // Face 1 exists, but nothing was recorded in this scene, so the line passes the index
        // check and fails later, at the search for groups.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("selectcollision(\"%1\",1)").arg(jaws.lower->getName())),
                 QStringLiteral("Didn't found any collisiongroups for element '%1' in timestep %2")
                     .arg(jaws.lower->getName())
                     .arg(Handler::getInstance()->getCurrentCollisionTimeT()));
    }

    void settingsCommands()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::global::SETTINGS_CHANGED);
        QVERIFY(run(QStringLiteral("setcollisionhandler(bruteforce,0.5)")));
        QCOMPARE(qel::collision::CollisionTypes::getInstance()->getChoosenHandler()->getDistance() > 0.0, true);
        QCOMPARE(qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("settings/collisionhandler")).toString(),
                 QStringLiteral("bruteforce"));
        QCOMPARE(recorder.count(qel::events::global::SETTINGS_CHANGED), 1);
        // Another letter case is refused (the line fails), the distance is kept all the same.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setcollisionhandler(BruteForce,0.3)")),
                 QStringLiteral("The supplied parameter is not supported. Please use help to see all available handlers."));
        // Still one event: the refused handler must not announce a change, even though the
        // distance of 0.3 from the same line is stored.
        QCOMPARE(recorder.count(qel::events::global::SETTINGS_CHANGED), 1);
        QCOMPARE(qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("collisiondistance")).toDouble(), 0.3);
        // Leaves bruteforce behind again and shows that a handler name with blanks works when it
        // is quoted.
        QVERIFY(run(QStringLiteral("setcollisionhandler(\"octree kdtree threaded pool list global\",0.2)")));
        // The first argument is the predecessor setting and the second is face adjacency. The two
        // values differ so that mixing up the arguments would be caught; the line after the checks
        // sets both the other way round.
        QVERIFY(run(QStringLiteral("setcollisiongroupsettings(0,1)")));
        QCOMPARE(qelSettings()->value(QStringLiteral("settings/collisiongroupsfaceadjacency")).toBool(), true);
        QCOMPARE(qelSettings()->value(QStringLiteral("settings/collisiongroupspredecessor")).toBool(), false);
        QVERIFY(run(QStringLiteral("setcollisiongroupsettings(1,0)")));
        QVERIFY(run(QStringLiteral("setrealtimecollision(1,150)")));
        QCOMPARE(qelSettings()->value(QStringLiteral("settings/realtimecollisionpoints")).toInt(), 150);
        QVERIFY(Handler::getInstance()->getRealTimeActivation());
        // Switches real time detection off again, so the controller does not carry it past this
        // test.
        QVERIFY(run(QStringLiteral("setrealtimecollision(0,50)")));
        QVERIFY(!Handler::getInstance()->getRealTimeActivation());
    }
};

QTEST_MAIN(TestTimestepCommands)
#include "tst_timestepcommands.moc"
