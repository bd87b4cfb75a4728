#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"

namespace qel {
namespace trajectory {

/// What both result kinds do alike with their per-step data.
namespace resultsteps {

/// True when there is no map or every delta is exactly (0, 0, 0, 1); NaN is not zero.
MENRITH_EXPORT bool areDeltasZero(const DeltaMap *deltas);

/// Multiplies x, y, z by factor and sets w to 1 (products below the epsilon become 0).
MENRITH_EXPORT void rescalePoint(Point &point, double factor);
/// Multiplies every matrix's translation by factor and sets its entry (3, 3) to 1.
MENRITH_EXPORT void rescaleMatrices(MatrixMapList &maps, double factor);
MENRITH_EXPORT void rescaleDeltas(DeltaMap &deltas, double factor);

/// Gives every element of the map whose transform differs from the stored matrix that
/// matrix; trajectory groups are not moved but re-fit their boxes afterwards.
MENRITH_EXPORT void applyPoses(const qel::collision::ElementMatrixMap &poses);

/// Removes index from a sequence; an index that does not exist removes nothing.
template <class Sequence>
void eraseIndex(Sequence &sequence, quint64 index)
{
    if (index < sequence.size())
        sequence.erase(sequence.begin() + static_cast<typename Sequence::difference_type>(index));
}

/// Registers owner's method for a step deletion of the collision controller (id) so that it
/// runs on the application thread, where results are read and written. The deleting thread,
/// often a command thread, waits for it, so the event's data stays valid; on the
/// application thread it runs inline.
template <class Owner>
void followStepDeletion(qel::events::EventId id, Owner *owner, void (Owner::*method)(qel::main::Event *))
{
    qel::main::EventManager::getInstance()->registerEventFunction(
        id,
        qel::main::EventFunction([owner, method](qel::main::Event *event) {
            qel::util::WorkerDelegate::invokeSync([owner, method, event] { (owner->*method)(event); });
        }),
        owner);
}

} // namespace resultsteps
} // namespace trajectory
} // namespace qel
