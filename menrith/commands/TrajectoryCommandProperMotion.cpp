// Proper motion: member models of trajectory groups that give way when a step is blocked.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/util/Logger.h"
#include "menrith/elements/SceneTrajectoryGroup.h"

#include <algorithm>
#include <vector>

namespace qel {
namespace commands {
namespace trajectory {

qel::trajectory::ProperMotionFlags TrajectoryCommand::calculateProperMotionTimesteps(quint64 n) const
{
    // Bounds are start, end, start, ... in the order the run met them; a step is inside an
    // interval when it has passed an odd number of them (its own bound included), which
    // also holds for an interval that has no end bound yet.
    std::vector<quint64> bounds(m_ProperMotionBounds.begin(), m_ProperMotionBounds.end());
    std::sort(bounds.begin(), bounds.end());
    qel::trajectory::ProperMotionFlags flags;
    size_t passed = 0;
    for (quint64 i = 0; i < n; ++i) {
        while (passed < bounds.size() && bounds[passed] <= i)
            ++passed;
        flags.push_back(passed % 2 == 1);
    }
    return flags;
}

void TrajectoryCommand::resetProperMotionStacking(qel::collision::GroupBindingMap *groupMap)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    if (!groupMap)
        return;
    for (auto &unit : *groupMap) {
        if (unit.first->getTypeName() != SceneTrajectoryGroup::TypeName)
            continue;
        if (auto *group = dynamic_cast<SceneTrajectoryGroup *>(unit.first.get()))
            group->resetStacking();
        else
            QEL_LOG(qel::log::Warning, "trajectorycommand", "element declared as trajectorygroup but its cast is not!?");
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
