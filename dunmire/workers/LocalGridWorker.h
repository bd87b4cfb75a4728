#pragma once

#include "dunmire/workers/GridWorker.h"

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/handler/ConcurrentDetection.h"

#include <deque>
#include <vector>

namespace qel {
namespace collision {
class CollisionHandler;
}
} // namespace qel

namespace qel {
namespace commands {
namespace indentation {

/// "localgridworker": computes the positions of a running job on this instance. For each
/// position taken from the queue it tries every self angle of the grid and, inside each,
/// every approach direction in grid order: the moving element is placed there, one
/// detection pass of the chosen handler runs, and a placement whose surfaces touch (area
/// above 0) without intersecting becomes a result of the job. Only the grid-job manager
/// creates it; it is not a script command of the module.
///
/// Thread: its own (mode 3). It reads the grid and the elements, which the manager's run
/// keeps locked; results go through GridManager::addResult (the manager's result mutex).
/// Several local workers may share one run's queue: each then detects with a pass context
/// of its own on the handler the manager prepared (GridManager::sharedDetection).
class DUNMIRE_EXPORT LocalGridWorker : public GridWorker
{
    Q_OBJECT

public:
    using Matrix4 = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;

    LocalGridWorker(QSemaphore *positionsDone, qel::indentation::GridJob *job,
                    qel::indentation::PositionQueueHold queue, QSemaphore *workersEnded,
                    const std::atomic<bool> *abort);
    ~LocalGridWorker() override;

    void execute() override;

    /// "%1 %2 %3 || %4 %5 %6 || %7": direction x, y, z (flushed), position x, y, z and the
    /// self angle, six significant digits each.
    static QString infoText(const Vector4 &direction, const Vector4 &position, double selfAngle);
    /// The turn that brings the sphere direction r onto the approach direction d (identity
    /// when they are equal); the axis is normalised, and a d opposite to r turns by a half
    /// turn about an axis perpendicular to r.
    static Matrix4 alignment(const Vector4 &d, const Vector4 &r);
    /// The moving element's transform for one placement: P (transform times origin, its
    /// translation set to the position) turned by the self angle about r and by the
    /// alignment, about the placed origin, so that the element stays at the position.
    static Matrix4 placement(const Matrix4 &p, const Vector4 &position, double selfAngle, const Vector4 &r,
                             const Vector4 &d);

private:
    /// The shared handler and this worker's pass context when the run's local workers
    /// detect at once; both null when the handler's own passes run (one local worker).
    struct Detection
    {
        qel::collision::ConcurrentDetection *shared = nullptr;
        qel::collision::ConcurrentDetection::Context *context = nullptr;
    };
    /// One position's placements; the position counts as finished afterwards whatever
    /// happened (abort included).
    void computePosition(Vector4 *position, const Matrix4 &start, const std::deque<double> &selfAngles,
                         const Vector4 &r, std::vector<qel::util::VyrPointer<qel::scene::SceneElement>> &models,
                         qel::collision::GroupBindingMap &first, qel::collision::GroupBindingMap &second,
                         qel::collision::CollisionHandler *handler, qel::collision::ElementMatrixMap &matrices,
                         const Detection &detection);
};

} // namespace indentation
} // namespace commands
} // namespace qel
