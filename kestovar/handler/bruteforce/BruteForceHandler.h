#pragma once

#include "kestovar/handler/CollisionHandler.h"

namespace qel {
namespace collision {
class CollisionGroups;
namespace handler {
namespace bruteforce {

/// Compares every vertex of every participant with every vertex of every other
/// participant and turns each pair closer than the collision distance into collision
/// faces of both models for a new time step. Needs no cache and no threads; quadratic,
/// so it serves small scenes and as the reference the faster handlers are checked with.
class KESTOVAR_EXPORT BruteForceHandler : public CollisionHandler
{
    Q_OBJECT
public:
    BruteForceHandler();
    ~BruteForceHandler() override;

    static CollisionHandler *create() { return new BruteForceHandler(); }

    void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                            CollisionGroupsMap *groups, ElementMatrixMap matrices) override;
    void addElement(ElementHandle &) override {}
    void removeElement(ElementHandle &) override { reset(); }
    void elementChanged(ElementHandle &) override {}

protected:
    /// Marks v and adds every face around it to groups; nothing when v is marked.
    virtual void addVertexFaces(qel::scene::CVertexO *v, CollisionGroups *groups);
};

} // namespace bruteforce
} // namespace handler
} // namespace collision
} // namespace qel
