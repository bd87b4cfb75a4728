/*
 * Moves a scene element along a polyline, with the checks done before the stepping starts. For
 * parameter set 2, execute() hands over to runScenePath(), which waits for a command line that the
 * controller prepared. For sets 0 and 1 it asks startRefusal(), opens the collision tools, builds
 * the whole way in scene units, takes the locks and only then steps. Refusals leave as exceptions,
 * so cleaning up and publishing the result hang on RunTearDown objects and not on the end of
 * execute().
 */
#include "menrith/commands/StartTrajectory.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/OneLineText.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/commands/Refusal.h"
#include "menrith/commands/RunTearDown.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/geometry/StepCount.h"
#include "menrith/gui/RunFinishedSignal.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qel {
namespace commands {
namespace trajectory {

using qel::main::EventManager;
using qel::scene::Scene;
using qel::scene::SceneElement;

namespace {

const char *const Category = "trajectorycommand";

} // namespace

const char *const StartTrajectory::CommandName = "starttrajectory";
// Registers create() while the library's static objects are initialised, before any command can be
// looked up by its name.
bool StartTrajectory::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&StartTrajectory::create);

qel::main::Command *StartTrajectory::create()
{
    return new StartTrajectory();
}

StartTrajectory::StartTrajectory()
    : TrajectoryCommand(new qel::main::CommandDescriptor(tr("Starts trajectory calculation for a model"),
                                                         QString::fromLatin1(CommandName)),
                        nullptr)
{
    // Paired with tearDownSteppingCommand() in the destructor.
    setUpSteppingCommand();
    auto nameAndLambda = [](qel::main::ParameterSet &set) {
        set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), tr("The name of the scene element to move")));
        set.addParameter(new qel::main::Parameter<double>(QStringLiteral("lambda"), tr("The lambda for the trajectory")));
    };
    // Each call makes a new parameter object, because sets 0 and 1 each add one of their own.
    auto points = [this]() { return createPointsParameter(tr("trajectory"), tr("x y z vectors")); };
    qel::main::ParameterSet path(0, tr("Start trajectory"));
    nameAndLambda(path);
    path.addParameter(points());
    addParameterSet(path);
    // The path of set 0 with the number of its first points the element is put onto
    // without any test.
    qel::main::ParameterSet numbered(1);
    nameAndLambda(numbered);
    numbered.addParameter(points());
    numbered.addParameter(new qel::main::Parameter<int>(QStringLiteral("number"),
                                                        tr("the number of the inital calculation of points to start with")));
    addParameterSet(numbered);
    qel::main::ParameterSet fromScene(2, tr("Start trajectory with set ScenePathPoints"));
    nameAndLambda(fromScene);
    addParameterSet(fromScene);
}

StartTrajectory::~StartTrajectory()
{
    tearDownSteppingCommand();
}

// Declaration order carries the clean-up here: locals go in reverse order, so tearDown runs first,
// while run, timer, publish and aborted, which its callbacks refer to, are still alive, and ended
// runs last.
void StartTrajectory::execute()
{
    // Whatever happens below, the controller learns that no calculation runs any more.
    RunTearDown ended;
    noteCalculationEnd(ended);

    // Cleared on every execution, so that a number read by an earlier one does not take points off
    // this way.
    m_HasPredefinedNumber = false;
    qel::main::CommandParameters parameters(*this);
    const int setId = parameters.setId();
    QString name;
    double lambda = 0.0;
    std::vector<double> values;
    // The lambda is only tested for being finite at this point; its sign is checked by
    // startRefusal() or runScenePath(), each with a message of its own.
    if (setId < 0 || setId > 2 || !parameters.read(QStringLiteral("name"), name) ||
        !parameters.read(QStringLiteral("lambda"), lambda) || !std::isfinite(lambda))
        parameterFailure();
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    if (setId == 2) {
        runScenePath(name, lambda);
        return;
    }
    // Read under the same translated name that the constructor gave to createPointsParameter();
    // the two tr() texts have to stay equal.
    if (!parameters.read(tr("trajectory"), values) || !qel::commands::scene::allFinite(values))
        parameterFailure();
    if (setId == 1) {
        // A number below 1 would take no point off the way and put the element at (0,0,0,0).
        if (!parameters.read(QStringLiteral("number"), m_PredefinedNumber) || m_PredefinedNumber < 1)
            parameterFailure();
        m_HasPredefinedNumber = true;
    }
    // Runs on the values in the user's unit, before the run is prepared and before the element is
    // moved.
    const QString refusal = startRefusal(name, lambda, values);
    if (!refusal.isEmpty())
        refuse(refusal);
    Run run;
    // startRefusal() hands back only a text, so the element is looked up again here, and the scene
    // may have changed in between.
    run.element = scene->getSceneElement(name);
    if (!run.element)
        refuse(QStringLiteral("Selected scene element does not exists."));
    prepareRun(run, ended);

    // From here on every exit, an exception included, goes through the tear-down below,
    // which undoes each step of the set-up in reverse order.
    bool publish = false;
    bool aborted = false;
    QElapsedTimer timer;
    RunTearDown tearDown;
    openCollisionTools(
        run, tearDown,
        [this, &run, &publish, &aborted] {
            // publish stays false until the locks are taken, so an abort or a refusal while the
            // way is built fires no event.
            if (!publish)
                return;
            const qel::trajectory::ProperMotionFlags flags = calculateProperMotionTimesteps(run.result.size());
            // The event gets addresses of the run's lists and of the local flags, which live no
            // longer than this step and the run.
            qel::events::trajectory::NewPathEvent event(&run.result, &m_Deltas, &m_MatrixMapList, run.element.get(),
                                                        &flags);
            EventManager::getInstance()->fireEvent(event);
            qConsole(tr("Trajectory of %1: %2 accepted steps").arg(qel::io::oneLine(run.element->getName())).arg(run.result.size()));
            // An aborted run still publishes the steps it accepted, but it does not signal that it
            // finished.
            if (!aborted && m_SignalOnFinish)
                qel::gui::trajectory::signalRunFinished();
        },
        [&timer] {
            if (timer.isValid())
                QEL_LOG(qel::log::Information, Category, "Needed %f seconds to process", timer.elapsed() / 1000.0);
        });
    timer.start();

    // Points and lambda are scaled by the same factor, which keeps the number of steps per
    // segment. With a global scaling of 10 and a measuring of 2 the factor is 5: a lambda of 0.1
    // becomes 0.5 and the point (1, 0, 0) becomes (5, 0, 0, 1).
    m_UnitFactor = scene->getGlobalScalingFactor() / scene->getMeasuring();
    run.lambda = m_UnitFactor * lambda;
    checkAverageEdgeLength(&run.groupMap, run.handler, m_UnitFactor);
    auto point = [this, &values](size_t i) {
        return Vector4(values[3 * i] * m_UnitFactor, values[3 * i + 1] * m_UnitFactor, values[3 * i + 2] * m_UnitFactor,
                       1.0);
    };
    Vector4 start = point(0);
    m_LastMainVertex = start;
    updateText(QStringLiteral("calculating points"));
    for (size_t i = 1; i < values.size() / 3; ++i) {
        if (isAborted())
            return; // an early end: no result
        const Vector4 p = point(i);
        // Puts only the very first point onto the way by hand. Later, start equals the last main
        // vertex, which the previous segment has already appended, so no corner is doubled. With
        // lambda 1 and the x positions 0, 2 and 4, the way is 0, 1, 2, 3, 4 and the main vertices
        // are 2 and 4.
        if (run.mainVertices.empty() || !(run.mainVertices.back() == start))
            run.way.push_back(start);
        calculateLineOfPoints(start, p, run.lambda, run.way);
        run.mainVertices.push_back(p);
    }
    if (m_HasPredefinedNumber) {
        // A number equal to the length of the way is accepted: it uses up every point, and the
        // stepping below then finds an empty way.
        if (m_PredefinedNumber > int(run.way.size()))
            refuse(QStringLiteral("predefined number higher than available interpoalted points - return"),
                   qel::log::Error);
        Vector4 taken;
        for (int i = 0; i < m_PredefinedNumber; ++i) {
            // A main vertex that is passed has to go too, or a way rebuilt later would lead back
            // to it. With the way 0, 1, 2, 3, 4, the main vertices 2 and 4 and the number 3, the
            // points 0, 1 and 2 are taken, vertex 2 is dropped and the element is put at 2.
            if (!run.mainVertices.empty() && run.way.front() == run.mainVertices.front())
                run.mainVertices.pop_front();
            taken = run.way.front();
            run.way.pop_front();
        }
        run.element->setTransformMatrix(getNextStep(run.element, taken));
    }
    // When the number used up the way, start stands in for its front; calculateLineOfPoints() has
    // moved it on to the last point of the path.
    run.moveOutLimit = moveOutLimit(run.partMap, run.way.empty() ? start : run.way.front());

    // Gets tearDown after openCollisionTools() did, so the undo steps pushed here run before those
    // pushed there.
    lockForStepping(run, tearDown);
    publish = true;
    // The axis is a member and would otherwise carry over from an earlier run of this command.
    m_LastDeflectionAxis = qel::math::Vector<double, 3>();

    stepGuarded(
        run,
        [&] {
            if (run.way.empty()) {
                QEL_LOG(qel::log::Warning, Category, "Path is to short - aborting!");
            } else if (!test(run, run.way.front())) {
                // The contact's time step stays so that its faces can be looked at.
                materialize(run);
                tellStartInContact(Category);
            } else {
                // The start was only probed: its time step goes, while its point stays at the
                // front of the way for runPath() to step onto.
                dropTest(run);
                runPath(run);
            }
        },
        [&run] { return run.result.size(); });
    // Read by the publishing callback, which runs later, when tearDown is destroyed.
    aborted = isAborted();
}

// Runs the scene's path as a command line of its own and blocks until that has ended. An abort
// while waiting returns quietly; other failures are passed on as a refusal with the text of the
// inner run.
void StartTrajectory::runScenePath(const QString &name, double lambda)
{
    const SceneElement::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element)
        refuse(QStringLiteral("Selected scene element does not exists."));
    if (element->getTypeName() != qel::scene::SceneVCGModel::TypeName &&
        element->getTypeName() != qel::scene::trajectory::SceneTrajectoryGroup::TypeName)
        refuse(QStringLiteral("Scene element is not a model"));
    if (lambda <= 0.0)
        refuse(QStringLiteral("Lambda must be greater than zero."));
    // The controller prepares the scene on the application thread; the run it hands over is
    // part of this one: a script's next line starts after it (and a stop reaches it).
    QString line;
    QString reason;
    // The call is synchronous, so the lambda may write to the locals line and reason by reference.
    qel::util::WorkerDelegate::invokeSync([&] {
        line = qel::trajectory::TrajectoryHandler::getInstance()->prepareTrajectoryStart(element.get(), lambda, &reason);
    });
    // An empty line is the controller's refusal, and reason then holds the text for the user.
    if (line.isEmpty())
        refuse(reason);
    QString error;
    if (!runLineAndWait(line, &error)) {
        if (isAborted())
            return;
        refuse(error);
    }
}

// The checks build on each other: the loop at the end relies on whole triples, on a positive
// lambda and on at least two points.
QString StartTrajectory::startRefusal(const QString &name, double lambda, const std::vector<double> &points)
{
    if (!qel::commands::scene::allFinite(points) || !std::isfinite(lambda))
        return QStringLiteral("Parameter failure");
    if (points.size() % 3 != 0)
        return QStringLiteral("You have to enter [x,y,z,x,y,z...]");
    if (!(lambda > 0.0))
        return QStringLiteral("Lambda must be greater than zero.");
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    if (scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName).size() < 2)
        return QStringLiteral("trajectory is not possible, because more than one model is needed!");
    if (!scene->getSceneElement(name))
        return QStringLiteral("Selected scene element does not exists.");
    if (points.size() < 6)
        return QStringLiteral("path to short - return");
    // The way is built whole before the first step: its length is checked before anything
    // of it is made (the ratio of lengths to lambda is the same in every unit).
    double steps = 0.0;
    // Goes over the segments by their end points: nine values give i = 3 and i = 6, thus two
    // segments. From (0, 0, 0) to (10, 0, 0) at lambda 0.5 a segment adds 20 steps.
    for (size_t i = 3; i + 2 < points.size(); i += 3) {
        const Vector4 from(points[i - 3], points[i - 2], points[i - 1], 1.0);
        const Vector4 to(points[i], points[i + 1], points[i + 2], 1.0);
        steps += segmentSteps((to - from).length(), lambda);
    }
    // Written as a negated comparison so that an infinite or NaN sum is refused as well. The sum
    // is a double, so a huge path cannot overflow it.
    if (!(steps <= double(MaxWaySteps)))
        return QStringLiteral("The path needs more than %1 steps of lambda %2 - choose a larger lambda")
            .arg(MaxWaySteps)
            .arg(lambda, 0, 'g', 6);
    return QString();
}

// At least one, because a segment shorter than lambda still adds its end point. The count has to
// agree with what calculateLineOfPoints() appends, or the limit in startRefusal() no longer bounds
// the way.
double StartTrajectory::segmentSteps(double length, double lambda)
{
    return std::max(1.0, qel::trajectory::stepsOfLambda(length, lambda));
}

} // namespace trajectory
} // namespace commands
} // namespace qel
