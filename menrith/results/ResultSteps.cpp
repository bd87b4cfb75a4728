/*
 * Does arithmetic and element moves on delta maps, matrix lists and pose maps that the caller
 * passes in. The functions keep no state and take no lock, so a caller that shares its containers
 * between threads holds its own lock around the checks and the rescaling. TrajectoryInfo calls
 * applyPoses on a copy, after releasing its lock.
 */
#include "menrith/results/ResultSteps.h"

#include "kernel/math/Flush.h"
#include "menrith/elements/SceneTrajectoryGroup.h"

#include <vector>

namespace qel {
namespace trajectory {
namespace resultsteps {

bool areDeltasZero(const DeltaMap *deltas)
{
    if (!deltas)
        return true;
    const Point zero(0.0, 0.0, 0.0, 1.0);
    for (const auto &entry : *deltas)
        if (!(entry.second == zero))
            return false;
    return true;
}

void rescalePoint(Point &point, double factor)
{
    for (int i = 0; i < 3; ++i)
        point[i] = qel::math::flushed(point[i] * factor);
    point[3] = 1.0;
}

void rescaleMatrices(MatrixMapList &maps, double factor)
{
    for (auto &map : maps)
        for (auto &entry : map) {
            // Entries 0 to 11 stay as they are, so an element keeps its orientation: factor 0.5
            // turns a translation of (10, 20, 30) into (5, 10, 15).
            for (int i = 12; i < 15; ++i)
                entry.second[i] = qel::math::flushed(entry.second[i] * factor);
            entry.second[15] = 1.0;
        }
}

void rescaleDeltas(DeltaMap &deltas, double factor)
{
    for (auto &entry : deltas)
        rescalePoint(entry.second, factor);
}

void applyPoses(const qel::collision::ElementMatrixMap &poses)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    std::vector<SceneTrajectoryGroup *> groups;
    for (const auto &entry : poses) {
        qel::scene::SceneElement *element = entry.first.get();
        if (!element)
            continue;
        if (element->getTypeName() == SceneTrajectoryGroup::TypeName) {
            if (auto *group = dynamic_cast<SceneTrajectoryGroup *>(element))
                groups.push_back(group);
            continue;
        }
        if (element->transformMatrix() != entry.second)
            element->setTransformMatrix(entry.second);
    }
    // Fitted only after the loop, because a group may come before its members in the map and would
    // otherwise measure their old places.
    for (SceneTrajectoryGroup *group : groups)
        group->updateBoundingBox();
}

} // namespace resultsteps
} // namespace trajectory
} // namespace qel
