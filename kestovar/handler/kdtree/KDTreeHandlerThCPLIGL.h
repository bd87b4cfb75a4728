#pragma once

#include "kestovar/handler/WorkerQueue.h"
#include "ostrel/mesh/CMeshO.h"
#include "kestovar/handler/kdtree/KDTreeBaseHandler.h"

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

/// Detects contacts by range queries: the partners' vertices sit in group kd-trees; every
/// vertex of the moved model is placed at the time step and looked up in each partner's
/// tree within a cube of half-width d, and every tree point closer than d (strictly) is a
/// contact. Worker runnables on Qt's global pool do the queries, fed from one queue.
/// Every pass ends the same way, early or not: the queue is finished, the workers are
/// waited for and a started time step is finished.
class KESTOVAR_EXPORT KDTreeHandlerThCPLIGL : public KDTreeBaseHandler
{
    Q_OBJECT
public:
    /// One slice of a moved part's vertices against one partner's tree.
    struct QueueInfoObject
    {
        virtual ~QueueInfoObject() = default;
        unsigned int from = 0;
        unsigned int to = 0;
        qel::scene::CMeshO *queryMesh = nullptr;
        qel::scene::CMeshO *partnerMesh = nullptr;
        Matrix matrix;
        ElementHandle queryPart;
        ElementHandle partnerPart;
        KDTreeType *tree = nullptr;
        bool flag = false;
    };

    KDTreeHandlerThCPLIGL();
    ~KDTreeHandlerThCPLIGL() override;

    static CollisionHandler *create() { return new KDTreeHandlerThCPLIGL(); }

    void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                            CollisionGroupsMap *groups, ElementMatrixMap matrices) override;
    void deInit() override;

    /// The slices [from, to) a part of n vertices is cut into for the chunk size.
    static std::vector<std::pair<unsigned int, unsigned int>> slices(unsigned int n, unsigned int chunk);

private:
    class ThreadWorker;
    void work(WorkerQueue<QueueInfoObject> &queue, QSemaphore &pass);
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
