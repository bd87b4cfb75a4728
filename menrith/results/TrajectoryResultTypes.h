#pragma once

#include "kestovar/CollisionMaps.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"

#include <deque>
#include <map>

namespace qel {
namespace trajectory {

using Point = qel::math::Vector<double, 4>;
/// The position of the moved model at every time step.
using PointList = std::deque<Point>;
/// The pose of every element that took part, one map per time step.
using MatrixMapList = std::deque<qel::collision::ElementMatrixMap>;
/// The proper-motion displacement each member model still carries at the end of a run, in
/// creation order of the models.
using DeltaMap = std::map<qel::collision::ElementHandle, Point, qel::collision::ElementCreationOrder>;
/// One flag per time step: the step lies inside a proper motion.
using ProperMotionFlags = std::deque<bool>;
/// The triangle of each time step: three homogeneous points, one per column.
using TriangleMatrix = qel::math::Matrix<double, 4, 3>;
using TriangleList = std::deque<TriangleMatrix>;

/// The result has no step (after a reset).
constexpr quint64 NoPosition = ~quint64(0);

} // namespace trajectory
} // namespace qel
