// Which models move together: the binding maps the collision module and the stepping
// commands work with.

#include "menrith/controller/TrajectoryHandler.h"

#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace trajectory {

using qel::collision::ElementHandle;
using qel::collision::ElementSet;
using qel::collision::ElementSetPtr;
using qel::collision::GroupBindingMap;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::trajectory::SceneTrajectoryGroup;

std::list<ElementHandle> TrajectoryHandler::getGroupedSceneElements(const SceneElement *root)
{
    std::list<ElementHandle> units;
    if (!root)
        return units;
    ElementSet grouped;
    for (const SceneElement::Handle &group : root->findAllChildsOfType(SceneTrajectoryGroup::TypeName, true)) {
        units.push_back(group);
        for (const SceneElement::Handle &model : group->findAllChildsOfType(SceneVCGModel::TypeName, true))
            grouped.insert(model);
    }
    for (const SceneElement::Handle &model : root->findAllChildsOfType(SceneVCGModel::TypeName, true))
        if (!grouped.count(model))
            units.push_back(model);
    return units;
}

void TrajectoryHandler::bindingOf(const SceneElement *root, GroupBindingMap &partMap, GroupBindingMap &groupMap)
{
    partMap.clear();
    groupMap.clear();
    for (const ElementHandle &unit : getGroupedSceneElements(root)) {
        ElementSetPtr set;
        if (auto *group = dynamic_cast<const SceneTrajectoryGroup *>(unit.get()))
            set = group->getVCGModelPartSet();
        else
            set.reset(new ElementSet{unit});
        if (!set)
            set.reset(new ElementSet());
        // Entries are never overwritten: a model in two groups keeps the first group's set.
        for (const ElementHandle &model : *set)
            partMap.emplace(model, set);
        groupMap.emplace(unit, set);
    }
}

void TrajectoryHandler::getPreCollisionInformation(GroupBindingMap &partMap, GroupBindingMap &groupMap)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // A project load replaces the root on the application thread while a run prepares on
    // its command thread: the handle is copied under the scene's list lock.
    const SceneElement::Handle root = scene ? scene->currentRoot() : SceneElement::Handle();
    bindingOf(root.get(), partMap, groupMap);
}

} // namespace trajectory
} // namespace qel
