#pragma once

#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"

namespace qel {
namespace collision {
namespace handler {

/// Answers, while a model is dragged, whether it would collide at the pose it is about to
/// take. A variant of the default handler that trades completeness for speed: its octrees
/// hold a percentage of each model's vertices ("settings/realtimecollisionpoints",
/// default 50; below 2 all of them), its kd-trees exist per element, it builds no groups,
/// distance fields or face maps, and every worker stops at the first vertex pair closer
/// than the collision distance. The answer is the collision flag.
///
/// Owned by the collision controller; a check runs on the thread that moves the element
/// and blocks it until the workers have ended.
class KESTOVAR_EXPORT RealTimeCollision : public kdtree::OctreeKDTreeHandlerThCPLIGL
{
    Q_OBJECT
public:
    RealTimeCollision();
    ~RealTimeCollision() override;

    /// Takes effect for the octrees after the next reset.
    void setPercentageOfPoints(int percentage);
    int getPercentageOfPoints() const { return m_Percentage; }

    /// Clears the collision flag, runs one check and returns the flag.
    bool isColliding(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second, CollisionGroupsMap *groups,
                     ElementMatrixMap matrices);

    void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                            CollisionGroupsMap *groups, ElementMatrixMap matrices) override;
    /// Its passes are its own.
    bool answersContactHints() const override { return false; }

private:
    class ThreadWorker;
    void work(WorkerQueue<QueueInfoObject> &queue, QSemaphore &done);

    int m_Percentage = 50;
};

} // namespace handler
} // namespace collision
} // namespace qel
