/*
 * Holds what the commands that step a model under collision constraints have in common: the
 * trajectory settings, the state of a run, the process-wide claim on running and small vector
 * geometry. A concrete command calls setUpSteppingCommand before it creates its points parameters
 * and tearDownSteppingCommand when it goes. In between, a settings event reloads the members that
 * steer the stepping, and reset() drops the poses, saved groups and displacements of a run. Time
 * steps belong to the shared collision controller, so removing one has to wait for its readers.
 */
#include "menrith/commands/TrajectoryCommand.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/Flush.h"
#include "kernel/math/NumericTraits.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QReadWriteLock>
#include <QSemaphore>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

namespace {

constexpr double Pi = 3.141592653589793;
// One flag for the whole process, not one per command: two command objects stepping at once would
// add and delete each other's time steps.
std::atomic<bool> g_RunActive{false};

// The fallback is text and goes through the same conversion as a stored value, so "1" reads as
// true and "0" as false.
bool projectBool(const QString &key, const char *fallback)
{
    return qel::project::ProjectSettings::getInstance()->getValue(key, QString::fromLatin1(fallback)).toBool();
}

int projectInt(const QString &key, const char *fallback)
{
    return qel::project::ProjectSettings::getInstance()->getValue(key, QString::fromLatin1(fallback)).toInt();
}

} // namespace

TrajectoryCommand::CollisionQueueObserver::~CollisionQueueObserver() = default;

// A release is counted even when nobody waits yet, so a pass that finishes before the command
// thread acquires the semaphore is not lost.
void TrajectoryCommand::CollisionQueueObserver::update(qel::util::VyrObservedClass *, void *)
{
    if (mp_Owner->mp_CollisionSemaphore)
        mp_Owner->mp_CollisionSemaphore->release();
}

TrajectoryCommand::TrajectoryCommand(qel::main::CommandDescriptor *descriptor,
                                     qel::main::CommandGUIDescriptor *guiDescriptor)
    : Command(descriptor, guiDescriptor)
{
    // Both matrices stay zero only until the first reset(), which makes them identity.
    m_StartMatrix.setZero();
    m_StepMatrix.setZero();
}

// Frees neither the converter nor the semaphore, which are raw pointers: tearDownSteppingCommand
// has to run before this.
TrajectoryCommand::~TrajectoryCommand() = default;

void TrajectoryCommand::setUpSteppingCommand()
{
    m_CommandExecution = InCommandThread;
    m_Abortable = true;
    mp_PointsCastClass = new qel::main::VectorCastClass<double>();
    mp_CollisionSemaphore = new QSemaphore(0);
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                                                  &TrajectoryCommand::settingsChanged);
    m_UnitFactor = 1.0;
    // The handler never reads its event, so null serves for the first load.
    settingsChanged(nullptr);
}

qel::main::AbstractParameter *TrajectoryCommand::createPointsParameter(const QString &name, const QString &help)
{
    // Needs setUpSteppingCommand to have run, since the converter is null before it. The converter
    // is shared by the parameters made here and stays owned by the command.
    auto *parameter = new qel::main::Parameter<std::vector<double>>(name, help);
    parameter->setCastClass(mp_PointsCastClass);
    return parameter;
}

void TrajectoryCommand::tearDownSteppingCommand()
{
    // Events go first, so that no new settings change is delivered to a command that is being
    // taken apart.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this, qel::main::EventManager::CallsElsewhere::Leave);
    getParameterSets().clear();
    delete mp_PointsCastClass;
    mp_PointsCastClass = nullptr;
    delete mp_CollisionSemaphore;
    mp_CollisionSemaphore = nullptr;
}

void TrajectoryCommand::settingsChanged(const qel::main::Event *)
{
    m_Approximation = projectBool(QStringLiteral("settings/trajectoryapproximation"), "1");
    // A project may carry a value from before the range was enforced: past 10 the step
    // 10^-x is lost in the positions' precision (and in single precision it becomes 0).
    m_ApproximationValue = std::max(1, std::min(MaxApproximationValue,
                                                projectInt(QStringLiteral("settings/trajectoryapproxvalue"), "5")));
    m_DeflectAngleLimitation = projectBool(QStringLiteral("settings/deflectanglelimitation"), "1");
    // Stored in degrees, kept in radians: the default 72 becomes 72 / 180 * Pi, about 1.257.
    m_DeflectAngleAllowed = projectInt(QStringLiteral("settings/deflectangleallowed"), "72") / 180.0 * Pi;
    m_SmallestPossible = projectBool(QStringLiteral("settings/smallestpossible"), "1");
    m_BreakFree = projectBool(QStringLiteral("settings/breakfree"), "1");
    m_DegreeSteps = projectInt(QStringLiteral("settings/degreesteps"), "5");
    m_DegreeMax = projectInt(QStringLiteral("settings/degreemax"), "350");
    m_AllowSkipping = projectBool(QStringLiteral("settings/allowskipping"), "1");
    m_AllowProperMotion = projectBool(QStringLiteral("settings/allowpropermotion"), "0");
    m_CheckOnlyAgainstOwnGroup = projectBool(QStringLiteral("settings/checkonlyagainstowngroup"), "1");
    m_UseStackingForProperMotion = projectBool(QStringLiteral("settings/usestackingforpropermotion"), "0");
    m_AllowMoveBack = projectBool(QStringLiteral("settings/allowmoveback"), "1");
    // Stacking and move back never act together.
    if (m_AllowMoveBack)
        m_UseStackingForProperMotion = false;
    // The end-of-run signal is the user's switch of "setsystembeepontrajectoryfinish".
    m_SignalOnFinish =
        qelSettings()->value(QStringLiteral("settings/setsystembeepontrajectoryfinish"), true).toBool();
}

void TrajectoryCommand::reset()
{
    m_UnitFactor = 1.0;
    m_MatrixMap.clear();
    m_MatrixMapList.clear();
    // The saved copies own their groups, so dropping a run's state must delete them and not just
    // empty the maps.
    cleanUpCopy(m_FirstGroupsCopy, m_FirstMatricesCopy);
    m_Deltas.clear();
    m_StartMatrix.setIdentity();
    m_StepMatrix.setIdentity();
    m_LastDeflectionAxis = qel::math::Vector<double, 3>();
    cleanUpCopy(m_SecondGroupsCopy);
}

// Owns both levels, the groups and the list holding them, but not the scene elements used as keys.
// Clearing at the end leaves no dangling pointers, so a second call finds nothing to delete.
void TrajectoryCommand::cleanUpCopy(GroupsCopy &copy)
{
    for (auto &entry : copy) {
        if (!entry.second)
            continue;
        for (qel::collision::CollisionGroup *group : *entry.second)
            delete group;
        delete entry.second;
    }
    copy.clear();
}

bool TrajectoryCommand::claimRun()
{
    bool expected = false;
    // Test and set are one atomic step: of two threads arriving together, one turns false into
    // true and the other gets false at once, without waiting.
    return g_RunActive.compare_exchange_strong(expected, true);
}

// Clears the flag without asking who set it, so only the holder of a successful claimRun() may
// call this; a refused run doing so would let another in beside the active one.
void TrajectoryCommand::releaseRun()
{
    g_RunActive.store(false);
}

void TrajectoryCommand::sortGroups()
{
    for (auto &entry : *qel::collision::Handler::getInstance()->getCollisionGroups())
        if (entry.second)
            entry.second->sort();
}

void TrajectoryCommand::deleteLastTimeStep(qel::collision::CollisionGroupsMap *groups)
{
    if (!groups)
        return;
    // A report or the collision window may be reading the results on another thread under
    // the controller's delete lock, and a report builds its diagrams from them holding the
    // steps: the step goes once none does. Both tried without queueing and let go again when
    // one is taken, so that a waiting deletion never holds back the application thread's
    // readers behind a long report, nor waits holding one while the report waits for it.
    qel::collision::Handler *controller =
        qel::collision::Handler::exists() ? qel::collision::Handler::getInstance() : nullptr;
    QReadWriteLock *results = controller ? controller->getGuiDeleteLock() : nullptr;
    std::unique_lock<std::recursive_mutex> steps;
    // Left only with both locks held, or skipped when there is no controller. A caller that itself
    // holds the results lock for reading would wait here forever.
    while (controller) {
        steps = controller->tryHoldSteps();
        if (steps.owns_lock() && results->tryLockForWrite())
            break;
        if (steps.owns_lock())
            steps.unlock();
        // The pause comes with neither lock held, giving a reader time to finish.
        QThread::msleep(1);
    }
    for (auto &entry : *groups) {
        // A model without steps has no last one (the index would wrap round).
        if (entry.second && entry.second->getCollisionTimes() > 0)
            entry.second->deleteTimestep(entry.second->getCollisionTimes() - 1);
    }
    // The hold on the steps outlasts this unlock and ends when the function returns.
    if (results)
        results->unlock();
}

// With faces A, B, C and B subordinated, A and C remain; with B alone, the set stays as it was.
void TrajectoryCommand::checkSubordinatedFaces(FaceSet &faces)
{
    if (m_SubordinatedFaces.empty())
        return;
    FaceSet remaining;
    for (const qel::scene::CFaceO *face : faces)
        if (m_SubordinatedFaces.count(face) == 0)
            remaining.insert(face);
    if (!remaining.empty())
        faces.swap(remaining);
}

TrajectoryCommand::Vector4 TrajectoryCommand::calculatePointBasedOnRotation(Vector4 &from, Vector4 &towards,
                                                                            double distance)
{
    Vector4 v = towards - from;
    // Coinciding points give no direction, and normalising a zero vector would divide by zero.
    // From the origin towards (3, 4, 0) with distance 10 the result is (6, 8, 0).
    if (!(v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0))
        v.normalize();
    return from + v * distance;
}

TrajectoryCommand::Vector4 TrajectoryCommand::rotate(qel::math::Vector<float, 3> &axis, const Vector4 &center,
                                                     const Vector4 &point, double &angle)
{
    // The rotation turns about the origin, so the point is taken relative to the centre and
    // shifted back afterwards. A half turn about z with centre (1, 0, 0) takes (3, 0, 0) to (2, 0,
    // 0), then (-2, 0, 0), then (-1, 0, 0).
    const Vector4 d = point - center;
    Matrix4 r = Matrix4::identity();
    r.setRotation(axis, angle);
    return r * d + center;
}

bool TrajectoryCommand::checkIfPointIsBehindTargetPlane(Vector4 p, Vector4 a, Vector4 b, Vector4 q)
{
    qel::math::Vector<float, 3> n{float(b[0] - a[0]), float(b[1] - a[1]), float(b[2] - a[2])};
    n.normalize();
    const qel::math::Vector<float, 3> pf{float(p[0]), float(p[1]), float(p[2])};
    const qel::math::Vector<float, 3> qf{float(q[0]), float(q[1]), float(q[2])};
    // Compares the positions of q and p along the normal: with a to b along x, p at x = 5 and q at
    // x = 7 give 2, so true. A point on the plane gives 0 and false. The coordinates are in single
    // precision here, so a very small distance beyond the plane can vanish.
    return n.dot(qf) - n.dot(pf) > 0.0f;
}

} // namespace trajectory
} // namespace commands
} // namespace qel
