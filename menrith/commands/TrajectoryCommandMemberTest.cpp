// Testing one member model of a trajectory group on its own, cut out of its part.

#include "menrith/commands/TrajectoryCommand.h"

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::ElementHandle;
using qel::collision::ElementSet;
using qel::collision::ElementSetPtr;
using qel::collision::GroupBindingMap;

namespace {

ElementSetPtr without(const ElementSetPtr &set, const ElementHandle &member)
{
    ElementSetPtr copy(set ? new ElementSet(*set) : new ElementSet());
    copy->erase(member);
    return copy;
}

} // namespace

void TrajectoryCommand::reBuildPartAndVCGMaps(ElementHandle group, ElementSetPtr groupSet, ElementHandle member,
                                              GroupBindingMap *groupMap, GroupBindingMap *partMap,
                                              GroupBindingMap &testGroupMap, GroupBindingMap &testPartMap,
                                              bool ownGroupOnly)
{
    if (ownGroupOnly)
        testGroupMap[group] = groupSet;
    else if (groupMap)
        testGroupMap = *groupMap;
    testGroupMap[group] = without(testGroupMap[group], member);

    if (partMap)
        testPartMap = *partMap;
    for (auto it = testPartMap.begin(); it != testPartMap.end();) {
        if (it->first == member) {
            it->second.reset(new ElementSet{member});
        } else if (it->second && it->second->count(member)) {
            it->second = without(it->second, member);
        } else if (ownGroupOnly) {
            it = testPartMap.erase(it);
            continue;
        }
        ++it;
    }
    testGroupMap.emplace(member, ElementSetPtr(new ElementSet{member}));
}

} // namespace trajectory
} // namespace commands
} // namespace qel
