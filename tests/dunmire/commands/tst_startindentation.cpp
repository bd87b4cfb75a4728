// "startindentation" from its script line on the global scene: every refusal (nothing
// changed: no savepoint, no time step deleted, no job), the Part's example line building a
// full-sphere job that is run and kept, lengths in the user's unit, an abort through the
// command.

#include "dunmire/IndentationRunSupport.h"
#include "RunScriptLine.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/StartIndentation.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kestovar/CollisionEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"

#include <memory>

using namespace indentationrun;

namespace {

// The arguments are names (fixed model first, moving one second), distance, polar and azimuthal
// stepping, polar start and end, azimuthal start and end, rotation direction, type and size. After
// one more number come parallel, direction stepping, direction start and direction end. Angles are
// in degrees.
const QString Example = QStringLiteral("startindentation([slab,cube],1,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)");

/// The example line with argument i (0-based, the name list counting as one) replaced.
QString exampleWith(int i, const QString &value)
{
    // Has to stay equal to Example, value for value. The bracketed lists are single elements,
    // which is why the indices match the command's arguments: 8 is the whole direction [0,0,1], 9
    // the type.
    QStringList values{QStringLiteral("[slab,cube]"), "1", "5", "5", "85", "95", "85", "95", QStringLiteral("[0,0,1]"),
                       "1", "100", "0", "0", "1", "-5", "5"};
    values[i] = value;
    return QStringLiteral("startindentation(%1)").arg(values.join(QLatin1Char(',')));
}

// Tests call this before and after a line and compare the two numbers, so savepoints left from
// earlier work do not matter.
std::size_t savepointCount()
{
    return qel::history::HistoryHandler::getInstance()->getSavepoints().size();
}

/// Runs the line's command in this thread, aborting it once the first position is done.
void runAbortingAfterTheFirstPosition(const QString &line)
{
    // If the line cannot be turned into a command, the QVERIFY below leaves only this helper. The
    // calling test goes on, with the failure already recorded.
    std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line));
    QVERIFY(command);
    qel::main::Command *running = command.get();
    // Its address serves as the owner under which the event function is registered, so the
    // clean-up below removes this one and leaves others alone.
    const int owner = 0;
    qel::main::EventManager::getInstance()->registerEventFunction(
        qel::events::indentation::POSITION_CALCULATION_FINISHED,
        qel::main::EventFunction([running](qel::main::Event *) { running->abort(); }), &owner);
    command->execute();
    // Done while the command still exists, because the event function holds a raw pointer to it.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
}

} // namespace

// Refusals go through runScriptLine, which hands back the failure text. Accepted lines go through
// runAbortingAfterTheFirstPosition instead: one finished position is enough for the job to be
// kept, and the rest of the grid need not be calculated.
class TestStartIndentation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startRuns(); }
    void init() { resetRuns(); }
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    // Each row replaces one argument of the accepted example line, so the expected message can be
    // traced to that argument.
    void refusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        const QString names = QStringLiteral("not enough names listed (static, mobil, (indentation))");
        // Two names are needed and a third is optional, so one and four are the nearest counts
        // outside the range.
        QTest::newRow("one name") << exampleWith(0, "[slab]") << names;
        QTest::newRow("four names") << exampleWith(0, "[slab,cube,p,q]") << names;
        QTest::newRow("type") << exampleWith(9, "x") << "type not specified";
        // 0 and 101 lie just outside the accepted range of 1 to 100.
        QTest::newRow("size 0") << exampleWith(10, "0") << "wrong size - (1-100)";
        QTest::newRow("size 101") << exampleWith(10, "101") << "wrong size - (1-100)";
        QTest::newRow("polar stepping") << exampleWith(2, "0") << "degree polar has to be greater then zero";
        QTest::newRow("azimuthal stepping") << exampleWith(3, "-1") << "degree azimuthal has to be greater then zero";
        QTest::newRow("direction stepping") << exampleWith(13, "0") << "direction stepping has to be greater then zero!";
        QTest::newRow("polar end beyond 180")
            << exampleWith(5, "181") << "polar end should be <= PI and >= 0 and polar end > polar start";
        // The replacement also moves the polar end from 95 to 180. The end is then within its
        // range, and the start is refused for not being below it.
        QTest::newRow("polar start 180") << exampleWith(4, "180").replace(",95,85,", ",180,85,")
                                         << "polar start should be >= 0 and <= PI and polar start < polar end";
        // The azimuthal start stays at 85, so an end of 80 is in range but below it.
        QTest::newRow("azimuthal end below start")
            << exampleWith(7, "80") << "azimuthal end should be <= PI and >= 0 and azimuthal end > azimuthal start";
        QTest::newRow("direction end 91")
            << exampleWith(15, "91") << "direction end should be <= PI and >= 0 and direction end > direction start";
        QTest::newRow("direction start -91")
            << exampleWith(14, "-91") << "direction start should be <= 0 and > -PI/2 and direction start < direction end";
        // 5 equals the direction end in the example, and it is also above 0, the highest start
        // allowed.
        QTest::newRow("direction start 5")
            << exampleWith(14, "5") << "direction start should be <= 0 and > -PI/2 and direction start < direction end";
        QTest::newRow("distance 0") << exampleWith(1, "0") << "distance has to be greater then 0";
        // Numbers beyond double's range never reach the command: the line is refused.
        QTest::newRow("distance not finite") << exampleWith(1, "1e400") << "refused";
        QTest::newRow("angle not finite") << exampleWith(4, "-1e400") << "refused";
        QTest::newRow("parallel") << exampleWith(12, "-1") << "parallel has to be 0 or greater";
        QTest::newRow("direction of two") << exampleWith(8, "[0,1]") << "rotation direction has a wrong size";
        QTest::newRow("direction zero") << exampleWith(8, "[0,0,0]") << "your rotation direction points to nowhere... return";
        // The first name exists and only the second does not, so both names have to be looked up.
        QTest::newRow("unknown model") << exampleWith(0, "[slab,nothere]") << "selected model is not available";
        QTest::newRow("same model") << exampleWith(0, "[cube,cube]") << "selected models must be different";
        // The grid's size is refused by the builder before anything is allocated.
        QTest::newRow("grid beyond the limit") << exampleWith(1, "0.0001") << "";
    }
    // The checks cover the traces a started search would leave: a savepoint, deleted collision
    // time steps and a job in the manager.
    void refusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        CubeAndSlab models;
        const std::size_t savepoints = savepointCount();
        // Deleting the time steps is seen through its event, so this counter has to stay at 0.
        int deleted = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::collision::ALLTIMESTEPS_DELETED,
            qel::main::EventFunction([&deleted](qel::main::Event *) { ++deleted; }), this);
        const QString failure = testsupport::runScriptLine(line);
        // The event function refers to the local counter, so it is removed before a failing check
        // can leave the function.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        if (message.isEmpty())
            QVERIFY2(!failure.isEmpty(), qPrintable(line));
        else
            QCOMPARE(failure, message);
        QCOMPARE(savepointCount(), savepoints);
        QCOMPARE(deleted, 0);
        // No job is created beforehand in this class, so the list must be empty and not merely
        // unchanged.
        QVERIFY(GridManager::getInstance()->getJobs().empty());
        checkEverythingGivenBack();
    }

    void theExampleLineBuildsAFullSphereJobAndKeepsIt()
    {
        CubeAndSlab models(true);
        const std::size_t savepoints = savepointCount();
        // The command is aborted, yet the checks below expect its job and its savepoint: an abort
        // after a finished position keeps both.
        runAbortingAfterTheFirstPosition(Example);
        GridManager *manager = GridManager::getInstance();
        QCOMPARE(manager->getJobs().size(), std::size_t(1));
        const GridJob *job = manager->getJobs().front();
        QCOMPARE(job->getGrid()->getType(), int(Grid::FULL_SPHERE));
        // Lengths are in the user's unit: times the scene's scaling over its measuring.
        QCOMPARE(job->getGrid()->getDistance(), scene()->getGlobalScalingFactor());
        // The example lists [slab,cube]: the second name is the model that moves, the first the
        // one that stands still.
        QCOMPARE(job->getMovingElement(), models.cube);
        QCOMPARE(job->getStaticElement(), models.slab);
        // Exactly one savepoint for the whole search, and the newest one carries its name.
        QCOMPARE(savepointCount(), savepoints + 1);
        QVERIFY(qel::history::HistoryHandler::getInstance()->getSavepoints().back()->getName().startsWith(
            QStringLiteral("Indentation ")));
        checkEverythingGivenBack();
    }

    // The rows cover the plural, the singular "1 collision time step" and the case in which
    // nothing was cleared and no line may appear.
    void theConsoleNamesTheSavepointOfTheClearedSteps_data()
    {
        QTest::addColumn<int>("moves");
        QTest::addColumn<QString>("told"); // %1: the search's savepoint; empty: no line
        QTest::newRow("two steps") << 2
                                   << "The indentation search cleared 2 collision time steps; restoring the savepoint "
                                      "'%1' brings them back.";
        QTest::newRow("one step") << 1
                                  << "The indentation search cleared 1 collision time step; restoring the savepoint "
                                     "'%1' brings them back.";
        QTest::newRow("no step") << 0 << QString();
    }
    void theConsoleNamesTheSavepointOfTheClearedSteps()
    {
        // Regression: the search discarded the trajectory's and the moves' steps silently.
        QFETCH(int, moves);
        QFETCH(QString, told);
        CubeAndSlab models(true);
        // Each translation adds one collision time step for the cube, which gives the number the
        // console line has to name.
        for (int i = 0; i < moves; ++i)
            QCOMPARE(testsupport::runScriptLine(QStringLiteral("translate(cube,0,0,0.1,0)")), QString());
        // The steps are counted right below, so pending detections have to finish first.
        Handler::getInstance()->waitForDetections();
        // Confirms the starting point; with another number of steps the expected text would be
        // wrong for reasons outside the search.
        QCOMPARE(Handler::getInstance()->getCollisionGroup(models.cube.get())->getCollisionTimes(), std::size_t(moves));
        qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole();
        // Remembers the length of the output so far, so that lines written before the search are
        // skipped below.
        const int before = console->getLines().size();
        runAbortingAfterTheFirstPosition(Example);
        const QStringList lines =
            console->getLines().mid(before).filter(QStringLiteral("The indentation search cleared"));
        if (told.isEmpty()) {
            QCOMPARE(lines, QStringList());
            return;
        }
        // The savepoint is made during the search, so its name can only be put in place of %1 now.
        const QString savepoint = qel::history::HistoryHandler::getInstance()->getSavepoints().back()->getName();
        QVERIFY(savepoint.startsWith(QStringLiteral("Indentation ")));
        // Comparing the whole list also makes sure that the line is written once.
        QCOMPARE(lines, QStringList{told.arg(savepoint)});
    }

    // The distance is the typed length times scaling over measuring: 2 * scaling / 2 equals the
    // scaling factor, the same grid distance that the example line reaches with length 1 in the
    // test above.
    void aMeasuringFactorOfTwoHalvesTheDistance()
    {
        CubeAndSlab models(true);
        // Set before the command runs, since the typed length is converted while the grid is
        // built.
        scene()->setMeasuring(2.0);
        runAbortingAfterTheFirstPosition(exampleWith(1, "2"));
        QCOMPARE(GridManager::getInstance()->getJobs().size(), std::size_t(1));
        QCOMPARE(GridManager::getInstance()->getJobs().front()->getGrid()->getDistance(),
                 scene()->getGlobalScalingFactor());
    }

private:
    // Lives as long as the test object, so it is in place before initTestCase and until after
    // cleanupTestCase.
    OwnSettings m_Settings;
};

QTEST_MAIN(TestStartIndentation)
#include "tst_startindentation.moc"
