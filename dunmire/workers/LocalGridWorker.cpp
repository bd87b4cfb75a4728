/*
 * Tests placements of the moving element against the scene's models and hands the touching ones to
 * the manager. execute() looks up the handler, the models and the start matrix once, then takes
 * positions from the queue; computePosition() builds each matrix with placement() and alignment(),
 * runs one detection pass and judges the outcome. The matrix map is reused from placement to
 * placement, while each placement gets a new groups map, because a kept result passes its map on.
 * Two scope guards do the signalling, one for the worker and one per position, so early returns
 * and exceptions are counted too.
 */
#include "dunmire/workers/LocalGridWorker.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/math/Quaternion.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QElapsedTimer>
#include <QSemaphore>

#include <cmath>

namespace qel {
namespace commands {
namespace indentation {

using qel::math::flushed;
using qel::scene::SceneElement;

namespace {
const char *const Category = "Indentation";

// Includes the fourth component, as the dot product in alignment() does, so that their quotient is
// the cosine of one and the same angle.
double length4(const qel::math::Vector<double, 4> &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

// Undoes the allocations of computePosition(): first the CollisionGroups of each model, then the
// map itself. The keys are scene models and are left alone.
void deleteGroups(qel::collision::CollisionGroupsMap *groups)
{
    for (auto &entry : *groups)
        delete entry.second;
    delete groups;
}
} // namespace

LocalGridWorker::LocalGridWorker(QSemaphore *positionsDone, qel::indentation::GridJob *job,
                                 qel::indentation::PositionQueueHold queue, QSemaphore *workersEnded,
                                 const std::atomic<bool> *abort)
    : GridWorker(positionsDone, job, std::move(queue), QStringLiteral("local grid calculater"),
                 QStringLiteral("localgridworker"), workersEnded, abort)
{
}

LocalGridWorker::~LocalGridWorker() = default;

QString LocalGridWorker::infoText(const Vector4 &d, const Vector4 &p, double selfAngle)
{
    // Direction (0, 0, 1), position (1.5, 2, 0) and angle 0 give "0 0 1 || 1.5 2 0 || 0". Only the
    // direction is flushed.
    return QStringLiteral("%1 %2 %3 || %4 %5 %6 || %7")
        .arg(flushed(d[0]), 0, 'g', -1, QLatin1Char(' '))
        .arg(flushed(d[1]), 0, 'g', -1, QLatin1Char(' '))
        .arg(flushed(d[2]), 0, 'g', -1, QLatin1Char(' '))
        .arg(p[0], 0, 'g', -1, QLatin1Char(' '))
        .arg(p[1], 0, 'g', -1, QLatin1Char(' '))
        .arg(p[2], 0, 'g', -1, QLatin1Char(' '))
        .arg(selfAngle, 0, 'g', -1, QLatin1Char(' '));
}

LocalGridWorker::Matrix4 LocalGridWorker::alignment(const Vector4 &d, const Vector4 &r)
{
    Matrix4 identity = Matrix4::identity();
    if (d == r)
        return identity;
    // The cross product d x r is perpendicular to both directions: d = (1, 0, 0) and r = (0, 0, 1)
    // give (0, -1, 0). It shrinks to zero as the two become parallel or opposite, which is handled
    // separately below.
    qel::math::Vector<double, 3> axis(d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]);
    const float cosine = float(flushed(d[0] * r[0] + d[1] * r[1] + d[2] * r[2] + d[3] * r[3]));
    const double lengths = length4(r) * length4(d);
    if (!(lengths > 0.0))
        return identity;
    // Rounding may put the quotient a hair beyond ±1, which would make the angle NaN and
    // leave an opposite direction unturned.
    const float angle = float(std::acos(std::max(-1.0, std::min(1.0, double(cosine) / lengths))));
    // An angle that flushed() would change counts as no turn at all. The NaN test keeps unusable
    // input from spreading into the matrix.
    if (std::isnan(angle) || flushed(double(angle)) != double(angle))
        return identity;
    double axisLength = axis.length();
    if (!(axisLength > qel::math::NumericTraits<double>::Epsilon)) {
        // Parallel (differing only in length or the fourth component): nothing to turn.
        if (cosine >= 0.0f)
            return identity;
        // d opposite to r: any axis perpendicular to r turns it onto d.
        const qel::math::Vector<double, 3> rr(r[0], r[1], r[2]);
        // The helper is the coordinate axis along which r is smallest, so it is never parallel to
        // r and the cross product below cannot vanish for a nonzero r. For r = (0, 0, 1) and d =
        // (0, 0, -1) the helper is (1, 0, 0) and the axis becomes (0, 1, 0).
        const qel::math::Vector<double, 3> helper =
            std::abs(rr[0]) <= std::abs(rr[1]) && std::abs(rr[0]) <= std::abs(rr[2])
                ? qel::math::Vector<double, 3>(1, 0, 0)
                : (std::abs(rr[1]) <= std::abs(rr[2]) ? qel::math::Vector<double, 3>(0, 1, 0)
                                                      : qel::math::Vector<double, 3>(0, 0, 1));
        axis = qel::math::Vector<double, 3>(rr[1] * helper[2] - rr[2] * helper[1], rr[2] * helper[0] - rr[0] * helper[2],
                                            rr[0] * helper[1] - rr[1] * helper[0]);
        axisLength = axis.length();
        if (!(axisLength > 0.0))
            return identity;
    }
    // A unit axis: the quaternion of a longer or shorter one is no rotation and would
    // stretch or shrink the model.
    axis = qel::math::Vector<double, 3>(axis[0] / axisLength, axis[1] / axisLength, axis[2] / axisLength);
    Matrix4 turn;
    turn.setRotation(axis, double(angle));
    return turn;
}

LocalGridWorker::Matrix4 LocalGridWorker::placement(const Matrix4 &p, const Vector4 &position, double selfAngle,
                                                    const Vector4 &r, const Vector4 &d)
{
    Matrix4 s = Matrix4::identity();
    // A unit quaternion carries the sine and cosine of half the angle, which is in radians: a self
    // angle of pi about r = (0, 0, 1) gives (0, 0, 1, 0), a half turn about z. r is not normalised
    // here, so it has to arrive with length 1.
    if (selfAngle != 0.0) {
        const double half = std::sin(selfAngle / 2.0);
        s = qel::math::Quaternion<double>(half * r[0], half * r[1], half * r[2], std::cos(selfAngle / 2.0))
                .getRotationMatrix();
    }
    const Matrix4 w = s * alignment(d, r);
    // The product also swings the translation of p about the world origin: a half turn about z
    // would carry an element at (1, 0, 0) to (-1, 0, 0). Column 3 is therefore written again
    // afterwards.
    Matrix4 m = w * p;
    // Turned about the placed origin: the element stays at the position it is tested at.
    m.setColumn(3, position);
    return m;
}

void LocalGridWorker::execute()
{
    // Stands outside the try block so that it goes last: the workers-ended semaphore is released
    // after a failure has been reported to the manager.
    ReleaseOnExit ended{mp_WorkersEnded};
    try {
        qel::collision::GroupBindingMap first;
        qel::collision::GroupBindingMap second;
        qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
        qel::collision::CollisionHandler *handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
        if (!handler) {
            QEL_LOG(qel::log::Error, Category, "no collision handler found");
            return;
        }
        // With several local workers the manager prepared the handler's shared structures
        // before they started; none may change them now.
        Detection detection;
        // Owns the context that detection only points to. It is created once and serves all
        // positions of this worker, so it must outlive the loop below.
        std::unique_ptr<qel::collision::ConcurrentDetection::Context> context;
        detection.shared = qel::indentation::GridManager::getInstance()->sharedDetection();
        if (detection.shared) {
            context = detection.shared->createPassContext();
            if (!context)
                QEL_THROW(QStringLiteral("no pass context for a shared detection"));
            detection.context = context.get();
        } else {
            handler->checkPrerequisites(mp_MovingElement, second);
        }
        if (handler->handlesGUIUpdate()) {
            QEL_LOG(qel::log::Warning, Category, "handler handles gui updates - not supported yet");
            return;
        }
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        std::vector<qel::util::VyrPointer<SceneElement>> models;
        // Gathered once for the whole run of this worker. computePosition() casts each entry to
        // SceneVCGModel without a check and relies on this type filter.
        for (const auto &model :
             scene->getRootNode()->findAllChildsOfType(qel::scene::SceneVCGModel::TypeName, true))
            models.push_back(model);
        const Vector4 r = mp_Grid->getShieldInfo()->sphereDirection;
        const std::deque<double> selfAngles = mp_Grid->getSelfAngles();
        // Read once, before the loop. Later placements take their rotation and scale from this
        // matrix and replace its translation.
        const Matrix4 start = mp_MovingElement->transformMatrix() * *mp_MovingElement->getOrigin();
        qel::collision::ElementMatrixMap matrices;
        // The flag is tested before a position is taken, so an aborted run leaves the rest in the
        // queue. A pop() that yields nothing ends the worker.
        while (!aborted()) {
            Vector4 *position = nullptr;
            if (!m_Queue->pop(position))
                break;
            QElapsedTimer clock;
            clock.start();
            computePosition(position, start, selfAngles, r, models, first, second, handler, matrices, detection);
            // Peers' results are waited for in proportion to the local time per position.
            qel::indentation::GridManager::getInstance()->noteLocalPositionTime(clock.elapsed());
        }
    } catch (const std::exception &error) {
        QEL_LOG(qel::log::Error, Category, "the local grid worker failed: %s", error.what());
        qel::indentation::GridManager::getInstance()->workerFailed(QString::fromUtf8(error.what()));
    }
}

void LocalGridWorker::computePosition(Vector4 *position, const Matrix4 &start, const std::deque<double> &selfAngles,
                                      const Vector4 &r, std::vector<qel::util::VyrPointer<SceneElement>> &models,
                                      qel::collision::GroupBindingMap &first, qel::collision::GroupBindingMap &second,
                                      qel::collision::CollisionHandler *handler,
                                      qel::collision::ElementMatrixMap &matrices, const Detection &detection)
{
    using qel::commands::trajectory::TrajectoryCommand;
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->fireEvent(qel::events::indentation::POSITION_CALCULATION_STARTED, position, mp_Grid);
    // However the position ends, it is announced as finished, counted and released.
    struct Finish
    {
        LocalGridWorker *worker;
        Vector4 *position;
        ~Finish()
        {
            // The release comes last, so whoever waits on the semaphore finds the event and the
            // signal already sent.
            qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                                                              position, worker->mp_Grid);
            emit worker->process(1);
            worker->mp_PositionsDone->release(1);
        }
    } finish{this, position};

    Matrix4 p = start;
    p.setColumn(3, *position);
    const qel::indentation::Grid::VectorList *directions = mp_Grid->getRotations();
    // With 3 self angles and 200 directions the total is 600, and the 150th placement reports 25
    // percent. The total is 0 only when one of the lists is empty, and then the division below is
    // not reached.
    const int total = int(directions->size()) * int(selfAngles.size());
    int k = 0;
    for (double angle : selfAngles) {
        for (Vector4 *direction : *directions) {
            // Tested before each placement, so an abort waits for one detection pass at most. The
            // guard above still counts the position as finished.
            if (aborted())
                return;
            const QString info = infoText(*direction, *position, angle);
            Matrix4 m = placement(p, *position, angle, r, *direction);
            // One entry per model, allocated anew for each placement. The map belongs to this
            // method until addResult() has returned; from then on kept is true and it must not be
            // deleted here.
            auto *groups = new qel::collision::CollisionGroupsMap;
            TrajectoryCommand::createMatrixMapForCollision(matrices, mp_MovingElement, m, &second);
            for (const auto &model : models)
                (*groups)[model.get()] =
                    new qel::collision::CollisionGroups(static_cast<const qel::scene::SceneVCGModel *>(model.get()));
            bool kept = false;
            try {
                if (detection.context) {
                    detection.shared->detectInContext(*detection.context, mp_MovingElement, second, groups, matrices);
                } else {
                    // Synchronous because the groups are read right after this call: the pass has
                    // to be over by then.
                    auto *detect = new qel::commands::collision::DetectCollision(mp_MovingElement, first, second,
                                                                                groups, matrices);
                    detect->setHandler(handler);
                    qel::main::CommandProcessor::getInstance()->processCommand(detect, Synchronous, false);
                }
                if (TrajectoryCommand::canDoMove(groups, mp_MovingElement, &second, matrices, 0)) {
                    double sum = 0.0;
                    // Contact areas at time 0 are added over all models: 0, 1.5 and 2 make 3.5 and
                    // the placement is kept. A sum of 0 means that nothing is touched, and the
                    // placement is dropped although the move is possible.
                    for (const auto &entry : *groups)
                        sum += entry.second->getCollisonAreaForTimeT(0);
                    if (sum > 0.0) {
                        qel::indentation::GridManager::getInstance()->addResult(matrices, groups, sum, info, position,
                                                                              direction, angle);
                        kept = true;
                    }
                }
            } catch (...) {
                // Frees the groups before the exception moves on to execute(), which reports it
                // and ends this worker. The guard releases the position on the way there.
                if (!kept)
                    deleteGroups(groups);
                throw;
            }
            if (!kept)
                deleteGroups(groups);
            ++k;
            updateProcessed(int(double(k) / double(total) * 100.0));
        }
    }
}

} // namespace indentation
} // namespace commands
} // namespace qel
