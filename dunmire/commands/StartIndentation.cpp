/*
 * Starts a grid search for the indentation of a mobile model against a static one. Control runs in
 * one line through execute: read and check the sixteen parameters, convert degrees and lengths,
 * find the two models, build the grid, and only then claim the collision handler, create a
 * savepoint, delete the time steps and hand a job to the grid manager. Everything that can be
 * refused for its input comes before the first change to the scene's data. While the job is
 * started, the manager's progress and text signals are passed on to the command through two slots.
 */
#include "dunmire/commands/StartIndentation.h"

#include "dunmire/commands/Refusal.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/grid/GridBuilder.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/run/SearchNotices.h"
#include "dunmire/scene/ElementDiameter.h"

#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "marrable/HistoryHandler.h"
#include "menrith/commands/RunTearDown.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QReadLocker>
#include <QIcon>

#include <cmath>

namespace qel {
namespace commands {
namespace indentation {

namespace {
constexpr double Pi = 3.141592653589793;

// Dividing first keeps the limits exact: 180 gives 1.0 * Pi and 90 gives 0.5 * Pi, so an end angle
// of just 180 or 90 degrees is not rejected by the comparisons with Pi and Pi / 2.
double radians(double degrees)
{
    return degrees / 180.0 * Pi;
}

/// The collision controller's time steps (those of its first model), once the passes
/// requested so far have ended.
std::size_t collisionStepCount()
{
    // Waiting comes before the lock and the count, as a pass still running could change the number
    // of steps.
    qel::collision::Handler::awaitRequestedPasses();
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // The locker holds the read lock until the function returns, which covers the whole walk
    // through the groups.
    QReadLocker deleting(controller->getGuiDeleteLock());
    // Null entries are skipped and the first model found gives the answer; without a model the
    // result is 0, and execute then prints no message about cleared steps.
    for (const auto &entry : *controller->getCollisionGroups())
        if (entry.second)
            return entry.second->getCollisionTimes();
    return 0;
}

// These texts are the names under which the constructor declares the parameters and execute reads
// them, so they are part of the command's interface and not mere labels.
const char *const Distance = "distance between points of the grid";
const char *const PolarStepping = "polar angle stepping in degree";
const char *const AzimuthalStepping = "azimuthal angle stepping in degree";
const char *const PolarStart = "polar angle start";
const char *const PolarEnd = "polar angle end";
const char *const AzimuthalStart = "azimuthal angle start";
const char *const AzimuthalEnd = "azimuthal angle end";
const char *const Type = "grid type";
const char *const Size = "size to use in %(1-100)";
const char *const Offset = "if a plane base approach is used, the offset to the plane, else 0";
const char *const Parallel = "the number of parallel planes to the created plane in plane based mode";
const char *const DirectionStepping = "the stepping for rotations around the direction axis";
const char *const DirectionStart = "direction angle start (<=0)";
const char *const DirectionEnd = "direction angle end (>=0)";
} // namespace

const QString StartIndentation::CommandName = QStringLiteral("startindentation");

qel::main::Command *StartIndentation::create()
{
    return new StartIndentation();
}

// Declares one parameter set with the id 0 and sixteen parameters. Execute compares the list with
// that number, so adding or removing a parameter means changing the check, the reads and the
// finite-value test there too.
StartIndentation::StartIndentation()
    : QObject(nullptr),
      Command(new qel::main::CommandDescriptor(QStringLiteral("Calculate the maximal indentation for two groups or models"),
                                               CommandName),
              new qel::main::CommandGUIDescriptor(2, tr("Indentation"), 10, CommandName, tr("New grid job"),
                                                  QIcon(QStringLiteral(":/dunmire/image/newgridjob.png")))),
      mp_VectorCastClass(new qel::main::VectorCastClass<double>())
{
    m_CommandExecution = InCommandThread;
    // Goes with the m_Abort flag whose address execute hands to the grid manager.
    m_Abortable = true;
    // The menu entry opens the set-up dialog instead of the parameter window.
    getCommandGUIDescriptors().front()->setGUIOpenFunction([] { showIndentationGUI(nullptr); });
    qel::main::ParameterSet set(0, tr("Path"));
    // Despite its name the helper makes parameters of type double; the names, type and
    // whole-number parameters are built by hand.
    auto text = [](const char *name, const char *description) {
        return new qel::main::Parameter<double>(QString::fromLatin1(name), QString::fromLatin1(description), QString(),
                                                true);
    };
    set.addParameter(new qel::main::Parameter<QStringList>(tr("static name, mobile name, indentation plane name"),
                                                           tr("static mobile indentationplane"), QString(), true));
    set.addParameter(text(Distance, "distance"));
    set.addParameter(text(PolarStepping, "polar angle stepping"));
    set.addParameter(text(AzimuthalStepping, "azimuthal angle stepping"));
    set.addParameter(text(PolarStart, "polar start"));
    set.addParameter(text(PolarEnd, "polar end"));
    set.addParameter(text(AzimuthalStart, "azimuthal start"));
    set.addParameter(text(AzimuthalEnd, "azimuthal end"));
    auto *direction = new qel::main::Parameter<std::vector<double>>(tr("normalised rotation direction"), tr("x y z"),
                                                                    QString(), true);
    // The parameter only borrows the converter: the command keeps the pointer and deletes it in
    // its destructor.
    direction->setCastClass(mp_VectorCastClass);
    set.addParameter(direction);
    set.addParameter(new qel::main::Parameter<QString>(QString::fromLatin1(Type), QStringLiteral("type"), QString(), true));
    set.addParameter(new qel::main::Parameter<int>(QString::fromLatin1(Size), QStringLiteral("size"), QString(), true));
    set.addParameter(text(Offset, "offset"));
    set.addParameter(
        new qel::main::Parameter<int>(QString::fromLatin1(Parallel), QStringLiteral("parallel"), QString(), true));
    set.addParameter(text(DirectionStepping, "direction stepping"));
    set.addParameter(text(DirectionStart, "direction start"));
    set.addParameter(text(DirectionEnd, "direction end"));
    addParameterSet(set);
}

StartIndentation::~StartIndentation()
{
    // The direction parameter uses the converter; it goes first.
    getParameterSets().clear();
    delete mp_VectorCastClass;
}

// Execute connects this slot directly, so it runs in whichever thread emits the manager's signal
// and not in the thread this object belongs to.
void StartIndentation::updateProcessedSlot(int percent)
{
    updateProcessed(percent);
}

void StartIndentation::updateTextSlot(QString text)
{
    updateText(text);
}

void StartIndentation::execute()
{
    const qel::main::CommandParameters parameters(*this);
    const QString failure = QStringLiteral("Parameter failure");
    // The null test has to stand first, since the count is read through the same pointer.
    if (!parameters.parameterSet() || parameters.parameterSet()->getParameterList().size() != 16)
        refuse(failure);
    QStringList names;
    double distance = 0, polarStepping = 0, azimuthalStepping = 0, polarStart = 0, polarEnd = 0;
    double azimuthalStart = 0, azimuthalEnd = 0, offset = 0, directionStepping = 0, directionStart = 0,
           directionEnd = 0;
    std::vector<double> rotation;
    QString typeText;
    int size = 0, parallel = 0;
    // Saves repeating the conversion of the name; it returns false when the value cannot be read,
    // which ends the chain below.
    auto number = [&parameters](const char *name, double &value) {
        return parameters.read(QString::fromLatin1(name), value);
    };
    if (!parameters.read(tr("static name, mobile name, indentation plane name"), names) || !number(Distance, distance)
        || !number(PolarStepping, polarStepping) || !number(AzimuthalStepping, azimuthalStepping)
        || !number(PolarStart, polarStart) || !number(PolarEnd, polarEnd) || !number(AzimuthalStart, azimuthalStart)
        || !number(AzimuthalEnd, azimuthalEnd) || !parameters.read(tr("normalised rotation direction"), rotation)
        || !parameters.read(QString::fromLatin1(Type), typeText) || !parameters.read(QString::fromLatin1(Size), size)
        || !number(Offset, offset) || !parameters.read(QString::fromLatin1(Parallel), parallel)
        || !number(DirectionStepping, directionStepping) || !number(DirectionStart, directionStart)
        || !number(DirectionEnd, directionEnd))
        refuse(failure);
    // Values that are not numbers would pass every comparison below.
    if (!qel::commands::scene::allFinite({distance, polarStepping, azimuthalStepping, polarStart, polarEnd,
                                          azimuthalStart, azimuthalEnd, offset, directionStepping, directionStart,
                                          directionEnd})
        || !qel::commands::scene::allFinite(rotation))
        refuse(failure);

    // The plane is optional: with two names planeName stays empty and is passed to the grid
    // builder like that.
    if (names.size() < 2 || names.size() > 3)
        refuse(QStringLiteral("not enough names listed (static, mobil, (indentation))"));
    const QString staticName = names.at(0);
    const QString movingName = names.at(1);
    const QString planeName = names.size() == 3 ? names.at(2) : QString();
    bool typeOk = false;
    // Only decimal whole numbers are accepted, so "3" passes and "0x3" or "three" do not. Which
    // numbers name a grid type is not checked here; the text is merely converted and given to the
    // builder.
    const int type = typeText.toInt(&typeOk, 10);
    if (!typeOk)
        refuse(QStringLiteral("type not specified"));
    if (size < 1 || size > 100)
        refuse(QStringLiteral("wrong size - (1-100)"));
    // From here on the angles are in radians, as the limits below and the shield expect. The
    // conversion keeps the sign, so the tests for zero work the same on the converted steps.
    polarStepping = radians(polarStepping);
    azimuthalStepping = radians(azimuthalStepping);
    directionStepping = radians(directionStepping);
    if (polarStepping <= 0)
        refuse(QStringLiteral("degree polar has to be greater then zero"));
    if (azimuthalStepping <= 0)
        refuse(QStringLiteral("degree azimuthal has to be greater then zero"));
    if (directionStepping <= 0)
        refuse(QStringLiteral("direction stepping has to be greater then zero!"));
    polarStart = radians(polarStart);
    polarEnd = radians(polarEnd);
    azimuthalStart = radians(azimuthalStart);
    azimuthalEnd = radians(azimuthalEnd);
    directionStart = radians(directionStart);
    directionEnd = radians(directionEnd);
    // Given in degrees, 0 to 180 passes and 90 to 45 is refused, because the start may not exceed
    // the end. This test and the next together keep both angles between 0 and Pi; a start of
    // exactly 180 is refused even when the end is 180.
    if (polarEnd > Pi || polarEnd < 0 || polarStart > polarEnd)
        refuse(QStringLiteral("polar end should be <= PI and >= 0 and polar end > polar start"));
    if (polarStart < 0 || polarStart >= Pi)
        refuse(QStringLiteral("polar start should be >= 0 and <= PI and polar start < polar end"));
    // The azimuthal angles follow the same rules as the polar ones, so they cover a half turn at
    // most.
    if (azimuthalEnd > Pi || azimuthalEnd < 0 || azimuthalStart > azimuthalEnd)
        refuse(QStringLiteral("azimuthal end should be <= PI and >= 0 and azimuthal end > azimuthal start"));
    if (azimuthalStart < 0 || azimuthalStart >= Pi)
        refuse(QStringLiteral("azimuthal start should be >= 0 and <= PI and azimuthal start < azimuthal end"));
    // The direction range lies around zero: the end is between 0 and 90 degrees and the start
    // between -90 and 0. The unrotated position is therefore within every accepted range, and -30
    // to 45 passes while 10 to 45 fails on the next test.
    if (directionEnd > Pi / 2 || directionEnd < 0 || directionStart > directionEnd)
        refuse(QStringLiteral("direction end should be <= PI and >= 0 and direction end > direction start"));
    if (directionStart > 0 || directionStart < -Pi / 2)
        refuse(QStringLiteral("direction start should be <= 0 and > -PI/2 and direction start < direction end"));
    // Tested in the user's unit, before the scaling below.
    if (distance <= 0)
        refuse(QStringLiteral("distance has to be greater then 0"));
    if (parallel < 0)
        refuse(QStringLiteral("parallel has to be 0 or greater"));
    if (rotation.size() != 3)
        refuse(QStringLiteral("rotation direction has a wrong size"));
    // The fourth component is 0 because this is a direction and not a place. The vector (0, 0, 0)
    // is refused; the negated comparison would also refuse a length that is not a number.
    const qel::indentation::GridJob::Vector4 sphereDirection(rotation[0], rotation[1], rotation[2], 0.0);
    if (!(sphereDirection.length() > 0.0))
        refuse(QStringLiteral("your rotation direction points to nowhere... return"));

    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::SceneElement::Handle moving = scene->getSceneElement(movingName);
    const qel::scene::SceneElement::Handle fixed = scene->getSceneElement(staticName);
    // Converts the user's lengths to scene units: with a scaling factor of 2 and a measuring of 4
    // the unit is 0.5, and a distance of 10 becomes 5. Only distance and offset need it, as the
    // radius further down is taken from the scene elements themselves.
    const double unit = scene->getGlobalScalingFactor() / scene->getMeasuring();
    distance *= unit;
    offset *= unit;
    // Has to stay ahead of the lookups and the radius, which dereferences both handles.
    if (!moving || !fixed)
        refuse(QStringLiteral("selected model is not available"));
    if (moving == fixed)
        refuse(QStringLiteral("selected models must be different"));
    qel::collision::GroupBindingMap first;
    qel::collision::GroupBindingMap second;
    qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
    // Both elements must be keys of the second map; the first is filled by the same call but not
    // consulted.
    if (!second.count(moving) || !second.count(fixed))
        refuse(QStringLiteral("the moving and static object can not be a part of a group and must be a model"));
    // Half the sum of the diameters is the sum of the two radii, of which the size takes a
    // percentage: diameters of 6 and 4 with size 50 give 10 * 0.5 * 50 / 100 = 2.5. The product is
    // already a double when the whole number size joins it, so nothing is cut off.
    const double combinedRadius =
        (qel::indentation::boundingDiameter(*fixed) + qel::indentation::boundingDiameter(*moving)) * 0.5 * size / 100.0;

    // Carries the checked angles to the builder, all in radians.
    qel::indentation::ShieldInfo shield;
    shield.radianPolarStepping = polarStepping;
    shield.radianAzimuthalStepping = azimuthalStepping;
    shield.polarStart = polarStart;
    shield.polarEnd = polarEnd;
    shield.azimuthalStart = azimuthalStart;
    shield.azimuthalEnd = azimuthalEnd;
    shield.directionStepping = directionStepping;
    shield.directionSteppingStart = directionStart;
    shield.directionSteppingEnd = directionEnd;
    shield.sphereDirection = sphereDirection;
    qel::indentation::Grid *grid = nullptr;
    try {
        // A local copy whose address is passed on; it ends with this block, so a grid must not
        // keep the pointer.
        const qel::scene::SceneElement::Matrix staticTransform = fixed->transformMatrix();
        // The static element goes in before the moving one here, the reverse of the job's
        // constructor below. When building fails, refuse throws again from the handler, so the
        // code after it never runs with the null grid.
        grid = qel::indentation::GridBuilder::buildGrid(type, shield, combinedRadius, distance, &staticTransform, fixed,
                                                        moving, true, parallel, offset, planeName);
    } catch (const qel::Exception &error) {
        // Nothing is changed yet: no savepoint, no time step deleted, no job.
        refuse(QString::fromUtf8(error.what()));
    }

    qel::indentation::GridManager *manager = qel::indentation::GridManager::getInstance();
    qel::commands::trajectory::RunTearDown connections;
    // Before the savepoint and the steps' deletion: a trajectory may be writing them.
    qel::collision::Handler *tools = qel::collision::Handler::getInstance();
    // A failed claim is refused before the release is pushed, so a claim held by another run is
    // left alone. After a successful one the release is pushed at once, with nothing in between
    // that could throw.
    if (!tools->claimRun())
        refuse(qel::collision::Handler::runClaimedText());
    connections.push([tools] { tools->releaseRun(); });
    // The direct connection calls the slot at once in the emitting thread; a queued one would wait
    // for the event loop of the thread this object belongs to.
    const QMetaObject::Connection progress = connect(manager, &qel::indentation::GridManager::process, this,
                                                     &StartIndentation::updateProcessedSlot, Qt::DirectConnection);
    const QMetaObject::Connection text = connect(manager, &qel::indentation::GridManager::textUpdate, this,
                                                 &StartIndentation::updateTextSlot, Qt::DirectConnection);
    // The two handles are captured by value, so the clean-up does not depend on the local
    // variables. Left connected, the command would go on receiving the manager's signals for other
    // jobs.
    connections.push([progress, text] {
        QObject::disconnect(progress);
        QObject::disconnect(text);
    });
    // Owns the grid during the savepoint and the deletion, so that an exception there frees it.
    std::unique_ptr<qel::indentation::Grid> owned(grid);
    // A name no other savepoint holds: two searches in one second would share one.
    const QString savepoint =
        qel::history::HistoryHandler::getInstance()->timedSavepointName(QStringLiteral("Indentation"));
    // Has to come before the deletion, or the savepoint could not hold the steps that the message
    // below speaks of.
    qel::history::HistoryHandler::getInstance()->executeCreateSavepoint(savepoint, QStringList());
    // Counted before the deletion, since afterwards the number would be lost.
    const std::size_t cleared = collisionStepCount();
    qel::collision::Handler::getInstance()->deleteAllTimesteps();
    // The search's own contacts replace the steps: the user learns where they went.
    if (cleared > 0)
        qel::indentation::tellConsole(qel::indentation::clearedStepsText(
            cleared, savepoint, qel::history::HistoryHandler::getInstance()->getSavepoint(savepoint) != nullptr));
    // release() gives the raw pointer to the job and ends the ownership here; without it the grid
    // would be deleted at the end of this method while the job still refers to it. The moving
    // element is the first argument, although the user names the static one first.
    auto *job = new qel::indentation::GridJob(moving, fixed, owned.release());
    // The manager gets the address of the command's own abort flag, not a copy, so setting the
    // flag later can still be seen through it; the flag lives only as long as this command.
    manager->startJob(job, &m_Abort, true, true, true);
}

} // namespace indentation
} // namespace commands
} // namespace qel
