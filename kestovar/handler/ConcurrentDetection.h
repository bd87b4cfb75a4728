#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <memory>

namespace qel {
namespace collision {

/// What a collision handler offers callers that run several passes at once (the local
/// workers of an indentation run): the per-mesh structures every pass reads are built once
/// by prepareConcurrentPasses, before the callers start, and stay unchanged while they run;
/// whatever one pass changes lives in a context that belongs to its caller. A context is
/// used by one thread at a time; passes with different contexts may run at once, but not
/// beside the handler's own passes, a reset or a change of its elements.
class KESTOVAR_EXPORT ConcurrentDetection
{
public:
    /// The per-call state of passes: owned by one caller.
    class KESTOVAR_EXPORT Context
    {
    public:
        virtual ~Context();
    };

    virtual ~ConcurrentDetection();

    /// Builds the shared structures for passes of model against the other units of second,
    /// placed as matrices tells (every part needs its matrix). False when this handler's
    /// passes cannot run at once as it is set up (its method); nothing is then shared.
    virtual bool prepareConcurrentPasses(ElementHandle &model, GroupBindingMap &second,
                                         const ElementMatrixMap &matrices) = 0;
    /// A fresh context for passes of the prepared model; null when nothing was prepared.
    virtual std::unique_ptr<Context> createPassContext() = 0;
    /// One pass, as calculateCollision of the handler gives it (a new time step of every
    /// model in groups), with the call's state in context. Only the calling thread works.
    virtual void detectInContext(Context &context, ElementHandle &model, GroupBindingMap &second,
                                 CollisionGroupsMap *groups, const ElementMatrixMap &matrices) = 0;
};

} // namespace collision
} // namespace qel
