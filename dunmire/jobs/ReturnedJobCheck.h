#pragma once

#include "dunmire/DunmireExport.h"

#include "dunmire/jobs/GridJob.h"

#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace qel {
namespace scene {
class SceneElement;
}
namespace indentation {

/// Where each result of a peer's job belongs in the local job: the local grid's direction
/// vector of every entry, in the returned job's list order.
struct DUNMIRE_EXPORT ReturnedJobMatch
{
    std::vector<GridJob::Vector4 *> directions;
};

/// Checks a job a peer returned for the one position it was sent, before anything of it
/// is used: the grid type of the local job; at most directions x self angles entries;
/// every entry at exactly the sent position, at one of the local grid's directions
/// (exactly equal), at one of its self angles, with a finite area of 0 or more, and with
/// finite matrices of the local collision's elements only (allowedElements), among them
/// the local job's moving element. Empty when the job may be merged (match filled), else
/// why not. Never logs; reads the local grid only.
DUNMIRE_EXPORT QString checkReturnedJob(const GridJob &local, const GridJob &returned,
                                        const GridJob::Vector4 &sentPosition,
                                        const std::set<const qel::scene::SceneElement *> &allowedElements,
                                        ReturnedJobMatch *match);

/// What a run knows of the placements its peers compute, to hold their results against
/// without computing a collision: the elements a result may place, the models whose
/// collision groups every result carries (one list of groups for each, no other) and
/// the placement's element matrices of a position, direction and self angle.
struct DUNMIRE_EXPORT ReturnedJobExpectations
{
    using Placement = std::function<qel::collision::ElementMatrixMap(
        const GridJob::Vector4 &position, const GridJob::Vector4 &direction, double selfAngle)>;

    std::set<const qel::scene::SceneElement *> elements;
    std::set<const qel::scene::SceneElement *> models;
    Placement placement;
};

/// What the local workers of a run of the job would place, taken from the scene and the
/// collision module now (the run's start): for the run's peers' results.
DUNMIRE_EXPORT ReturnedJobExpectations returnedJobExpectations(const GridJob &job);

/// checkReturnedJob, and besides, for every entry: no other entry at the same direction
/// and self angle; collision groups of exactly the expected models; an area equal to that
/// of its groups' faces in time step 0 (to a billionth); every element matrix the
/// placement gives, each equal to it (to a millionth), and no other. A peer that
/// computes wrong contacts for the right placements is not caught by this: only
/// computing the placement again would.
DUNMIRE_EXPORT QString checkReturnedJob(const GridJob &local, const GridJob &returned,
                                        const GridJob::Vector4 &sentPosition,
                                        const ReturnedJobExpectations &expected, ReturnedJobMatch *match);

} // namespace indentation
} // namespace qel
