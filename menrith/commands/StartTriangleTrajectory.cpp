#include "menrith/commands/StartTriangleTrajectory.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/OneLineText.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/Refusal.h"
#include "menrith/commands/RunTearDown.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/geometry/TriangleInterpolation.h"
#include "menrith/gui/RunFinishedSignal.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QDateTime>
#include <QSemaphore>

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

using qel::main::EventManager;
using qel::scene::Scene;

namespace {

const char *const Category = "trajectorycommand";

/// The elapsed time as the log line shows it: "<s>.<ms> s", or minutes and seconds.
QString elapsedText(qint64 milliseconds)
{
    if (milliseconds < 60000)
        return QStringLiteral("%1.%2 s").arg(milliseconds / 1000).arg(milliseconds % 1000, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1 min %2 s").arg(milliseconds / 60000).arg((milliseconds % 60000) / 1000);
}

} // namespace

const char *const StartTriangleTrajectory::CommandName = "starttriangletrajectory";
bool StartTriangleTrajectory::m_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand(&StartTriangleTrajectory::create);

qel::main::Command *StartTriangleTrajectory::create()
{
    return new StartTriangleTrajectory();
}

StartTriangleTrajectory::StartTriangleTrajectory()
    : TrajectoryCommand(new qel::main::CommandDescriptor(tr("Starts a triangle trajectory calculation for a model"),
                                                         QString::fromLatin1(CommandName)),
                        nullptr)
{
    setUpSteppingCommand();
    auto addPath = [this](qel::main::ParameterSet &set) {
        set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), tr("The name of the scene element")));
        set.addParameter(new qel::main::Parameter<double>(QStringLiteral("lambda"), tr("The lambda for the trajectory")));
        set.addParameter(createPointsParameter(tr("trajectory"), tr("x y z vectors")));
        set.addParameter(new qel::main::Parameter<double>(
            QStringLiteral("radius one"), tr("The maximal translation/rotation radius for the first joint")));
        set.addParameter(new qel::main::Parameter<double>(
            QStringLiteral("radius two"), tr("The maximal translation/rotation radius for the second joint")));
        set.addParameter(new qel::main::Parameter<double>(
            QStringLiteral("apex angle from"), tr("The apex angle from (above the triangle plane) in radian")));
        set.addParameter(new qel::main::Parameter<double>(
            QStringLiteral("apex angle to"), tr("The apex angle to (below the triangle plane) in radian")));
    };
    qel::main::ParameterSet path(0, tr("Start triangle trajectory"));
    addPath(path);
    addParameterSet(path);
    // The path of set 0 with the number of its first stepped triangles the element is put
    // onto without any test.
    qel::main::ParameterSet numbered(1);
    addPath(numbered);
    numbered.addParameter(new qel::main::Parameter<int>(QStringLiteral("number"),
                                                        tr("the number of the inital calculation of points to start with")));
    addParameterSet(numbered);
}

StartTriangleTrajectory::~StartTriangleTrajectory()
{
    tearDownSteppingCommand();
}

void StartTriangleTrajectory::reset()
{
    TrajectoryCommand::reset();
    m_FirstTriangle = TrianglePointer();
}

void StartTriangleTrajectory::execute()
{
    // Whatever happens below, the controller learns that no calculation runs any more.
    RunTearDown ended;
    noteCalculationEnd(ended);

    m_HasPredefinedNumber = false;
    qel::main::CommandParameters parameters(*this);
    const int setId = parameters.setId();
    if (!parameters.parameterSet() || parameters.parameterSet()->size() < 7 || setId < 0 || setId > 1)
        parameterFailure();
    QString name;
    double lambda = 0.0;
    std::vector<double> values;
    if (!parameters.read(QStringLiteral("name"), name) || !parameters.read(QStringLiteral("lambda"), lambda) ||
        !parameters.read(tr("trajectory"), values) || !std::isfinite(lambda) ||
        !qel::commands::scene::allFinite(values))
        parameterFailure();
    if (values.size() % 3 != 0)
        refuse(QStringLiteral("You have to enter [x,y,z,x,y,z...]"), qel::log::Notice);
    if (values.size() < 18)
        refuse(QStringLiteral("You have to enter at least two triangles"), qel::log::Notice);
    double radiusOne = 0.0, radiusTwo = 0.0, apexFrom = 0.0, apexTo = 0.0;
    if (!parameters.read(QStringLiteral("radius one"), radiusOne) ||
        !parameters.read(QStringLiteral("radius two"), radiusTwo) ||
        !parameters.read(QStringLiteral("apex angle from"), apexFrom) ||
        !parameters.read(QStringLiteral("apex angle to"), apexTo) ||
        !qel::commands::scene::allFinite({radiusOne, radiusTwo, apexFrom, apexTo}))
        parameterFailure();
    // A negative limit would leave no pose inside it: every step would fail.
    if (radiusOne < 0.0 || radiusTwo < 0.0 || apexFrom < 0.0 || apexTo < 0.0)
        refuse(QStringLiteral("The radii and apex angles must not be negative (0 switches a limit off)"));
    if (setId == 1) {
        // A number below 1 takes no triangle off the sequence: there is no pose to start at.
        if (!parameters.read(QStringLiteral("number"), m_PredefinedNumber) || m_PredefinedNumber < 1)
            parameterFailure();
        m_HasPredefinedNumber = true;
    }
    // A step length of 0 or less would never get anywhere.
    if (lambda <= 0.0)
        refuse(QStringLiteral("Lambda must be greater than zero."));
    {
        QString why;
        if (!keysAreOneRigidTriangle(values, &why))
            refuse(why);
    }

    const QDateTime started = QDateTime::currentDateTime();
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    if (scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName).size() < 2)
        refuse(QStringLiteral("trajectory is not possible, because more than one model is needed!"));
    Run run;
    run.element = scene->getSceneElement(name);
    if (!run.element)
        refuse(QStringLiteral("Scene element selected does not exist"));
    {
        // The ratio of the path's lengths to lambda is the same in every unit: checked before
        // the run takes anything.
        TriangleList keys;
        for (size_t i = 0; i + 8 < values.size(); i += 9)
            keys.push_back(TrianglePointer(new Triangle(Vector4(values[i], values[i + 1], values[i + 2], 1.0),
                                                        Vector4(values[i + 3], values[i + 4], values[i + 5], 1.0),
                                                        Vector4(values[i + 6], values[i + 7], values[i + 8], 1.0))));
        if (!sequenceFits(keys, lambda))
            refuse(QStringLiteral("The path needs more than %1 steps of lambda %2 - choose a larger lambda")
                       .arg(MaxSequenceLength)
                       .arg(lambda, 0, 'g', 6));
    }
    prepareRun(run, ended);
    m_SubordinatedFaces = qel::collision::Handler::getInstance()->getSubordinatedFaces();

    // From here on every exit, an exception included, goes through the tear-down below,
    // which undoes each step of the set-up in reverse order.
    bool publish = false;
    bool quiet = false;
    RunTearDown tearDown;
    openCollisionTools(
        run, tearDown,
        [this, &run, &publish, &quiet] {
            if (!publish)
                return;
            qel::trajectory::TriangleList triangles;
            for (const Result &result : run.results) {
                qel::trajectory::TriangleMatrix points;
                points.setColumn(0, result.second->getFirstPoint());
                points.setColumn(1, result.second->getSecondPoint());
                points.setColumn(2, result.second->getThirdPoint());
                triangles.push_back(points);
            }
            const qel::trajectory::ProperMotionFlags flags = calculateProperMotionTimesteps(run.results.size());
            qel::events::trajectory::NewAdvancedPathEvent event(&triangles, &m_Deltas, &m_MatrixMapList, &flags);
            EventManager::getInstance()->fireEvent(event);
            qConsole(tr("Triangle trajectory of %1: %2 accepted steps").arg(qel::io::oneLine(run.element->getName())).arg(run.results.size()));
            if (!quiet && m_SignalOnFinish)
                qel::gui::trajectory::signalRunFinished();
        },
        [this, started] {
            QEL_LOG(qel::log::Notice, Category, "time for trajectory execution: %s",
                    elapsedText(started.msecsTo(QDateTime::currentDateTime())).toLocal8Bit().constData());
            mp_Constraints.reset();
        });

    m_UnitFactor = scene->getGlobalScalingFactor() / scene->getMeasuring();
    run.lambda = lambda * m_UnitFactor;
    checkAverageEdgeLength(&run.groupMap, run.handler, m_UnitFactor);

    updateText(QStringLiteral("calculating points"));
    std::vector<Vector4> points;
    for (size_t i = 0; i + 2 < values.size(); i += 3) {
        if (isAborted())
            return; // an early end: no result
        points.emplace_back(values[i] * m_UnitFactor, values[i + 1] * m_UnitFactor, values[i + 2] * m_UnitFactor, 1.0);
    }
    TriangleList keys;
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        keys.push_back(TrianglePointer(new Triangle(points[i], points[i + 1], points[i + 2])));
    // Every stepped triangle is kept: a tiny lambda over a long path must not exhaust memory
    // (checked in the user's unit above; the scaling may move the count by a rounding).
    if (!sequenceFits(keys, run.lambda))
        refuse(QStringLiteral("The path needs more than %1 steps of lambda %2 - choose a larger lambda")
                   .arg(MaxSequenceLength)
                   .arg(lambda, 0, 'g', 6));
    m_FirstTriangle = keys.front();
    m_LastMainVertex = m_FirstTriangle->getCentroid();
    // The limits come in the user's unit like the points (the triangle elements measure
    // them so): the radii are scaled into scene units with the points.
    mp_Constraints.reset(new qel::trajectory::JointConstraints(m_FirstTriangle, radiusOne * m_UnitFactor,
                                                               radiusTwo * m_UnitFactor, apexFrom, apexTo));
    m_StepMatrix = Matrix4::identity();
    qel::trajectory::TriangleInterpolation::calculateLineOfTriangles(keys, run.sequence, run.lambda,
                                                                      Matrix4::identity());
    keys.pop_front();
    run.keys = keys;
    run.sequence.push_front(m_FirstTriangle);
    run.sequenceHoldsStart = true;
    m_StartMatrix = *run.element->getTransformMatrix();

    TrianglePointer startTriangle = m_FirstTriangle;
    if (m_HasPredefinedNumber) {
        if (m_PredefinedNumber > int(run.sequence.size()))
            refuse(QStringLiteral("predefined number higher than available interpoalted points - return"),
                   qel::log::Error);
        for (int i = 0; i < m_PredefinedNumber; ++i) {
            startTriangle = run.sequence.front();
            if (!run.keys.empty() && run.keys.front().get() == startTriangle.get())
                run.keys.pop_front();
            run.sequence.pop_front();
        }
        // The sequence now starts with the first step after the start pose.
        run.sequenceHoldsStart = false;
        run.element->setTransformMatrix(getMatrixForTriangle(*startTriangle));
    }
    run.moveOutLimit = moveOutLimit(run.partMap, startTriangle->getCentroid());

    lockForStepping(run, tearDown);
    publish = true;
    m_LastDeflectionAxis = qel::math::Vector<double, 3>();

    stepGuarded(
        run,
        [&] {
            // The start is the pose the element stands at: in number mode the pose it was put onto.
            if (!test(run, getMatrixForTriangle(*startTriangle))) {
                // The contact's time step stays so that its faces can be looked at.
                materialize(run);
                tellStartInContact(Category);
            } else {
                dropTest(run);
                runPath(run);
            }
        },
        [&run] { return run.results.size(); });
    quiet = isAborted() || run.stopped;
}

bool StartTriangleTrajectory::keysAreOneRigidTriangle(const std::vector<double> &values, QString *why)
{
    auto point = [&values](size_t i) { return Vector4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0); };
    auto sides = [&point](size_t key) {
        const Vector4 a = point(3 * key), b = point(3 * key + 1), c = point(3 * key + 2);
        return std::array<double, 3>{(b - a).length(), (c - a).length(), (c - b).length()};
    };
    const std::array<double, 3> first = sides(0);
    const double longest = std::max({first[0], first[1], first[2]});
    if (!(first[0] > 0.0) || !(first[1] > 0.0) || !(first[2] > 0.0)) {
        *why = QStringLiteral("The first key triangle has two equal points");
        return false;
    }
    // The lines a path window builds carry six digits: a little more than their rounding.
    const double tolerance = longest * RigidTolerance;
    for (size_t key = 1; key < values.size() / 9; ++key) {
        const std::array<double, 3> other = sides(key);
        for (int i = 0; i < 3; ++i) {
            if (!(std::fabs(other[i] - first[i]) <= tolerance)) {
                *why = QStringLiteral("Key triangle %1 is not the same rigid triangle as the first (its sides differ)")
                           .arg(key + 1);
                return false;
            }
        }
    }
    return true;
}

} // namespace trajectory
} // namespace commands
} // namespace qel
