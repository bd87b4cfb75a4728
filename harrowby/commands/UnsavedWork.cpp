#include "harrowby/commands/UnsavedWork.h"

#include "kernel/main/events/ProjectChanges.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace project {

bool hasUnsavedWork()
{
    // Documents and collision edits count even in a scene without models.
    if (qel::main::ProjectChanges::isMarked())
        return true;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    return !scene->isClean() && scene->isChanged();
}

void markProjectSaved()
{
    qel::scene::GlobalScene::get()->setChanged(false);
    qel::main::ProjectChanges::clear();
}

} // namespace project
} // namespace commands
} // namespace qel
