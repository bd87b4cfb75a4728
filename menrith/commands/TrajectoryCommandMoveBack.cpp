// Move back: members displaced by proper motion return towards where they belong.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/math/Flush.h"

namespace qel {
namespace commands {
namespace trajectory {

namespace {

TrajectoryCommand::Vector4 cleaned(TrajectoryCommand::Vector4 v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = qel::math::flushed(v[i]);
    return v;
}

} // namespace

TrajectoryCommand::Vector4 TrajectoryCommand::moveBackStep(const Vector4 &remaining, double length)
{
    Vector4 direction = remaining;
    if (direction.length() > 0.0)
        direction.normalize();
    Vector4 step = cleaned(cleaned(-direction) * length);
    if (step.length() > remaining.length())
        step = cleaned(-remaining);
    return step;
}

bool TrajectoryCommand::canContinueMoveBack(qel::collision::ElementSet &blocked) const
{
    for (const auto &entry : m_Deltas)
        if (blocked.find(entry.first) == blocked.end())
            return true;
    return false;
}

} // namespace trajectory
} // namespace commands
} // namespace qel
