#pragma once

#include "dunmire/grid/Grid.h"
#include "kestovar/handler/WorkerQueue.h"

#include <memory>

namespace qel {
namespace indentation {

/// The positions of one run still to compute: pointers into the job's grid (the vectors
/// stay the grid's). Shared by the grid-job manager and every worker of the run; it goes
/// with its last holder.
using PositionQueue = qel::collision::WorkerQueue<Grid::Vector4 *>;
using PositionQueueHold = std::shared_ptr<PositionQueue>;

} // namespace indentation
} // namespace qel
