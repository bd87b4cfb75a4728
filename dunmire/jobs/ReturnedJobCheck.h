#pragma once

#include "dunmire/DunmireExport.h"

#include "dunmire/jobs/GridJob.h"

#include <QString>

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

} // namespace indentation
} // namespace qel
