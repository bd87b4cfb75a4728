/*
 * Drops one point from the global scene's selection by its position in the list. The constructor
 * declares the single integer parameter, and execution reads it back under the same name, checks
 * it against the current number of points and passes it to the scene. Each failed check throws
 * through refuse(), so the scene is reached with a valid index alone.
 */
#include "ostrel/commands/RemoveSelectedPoint.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/removeselectedpoint";
QString indexName() { return RemoveSelectedPoint::tr("index"); }
} // namespace

const char *const RemoveSelectedPoint::CommandName = "removeselectedpoint";
bool RemoveSelectedPoint::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&RemoveSelectedPoint::create);

qel::main::Command *RemoveSelectedPoint::create()
{
    return new RemoveSelectedPoint();
}

RemoveSelectedPoint::RemoveSelectedPoint()
    : qel::main::Command(new qel::main::CommandDescriptor(tr("Removes a selected point"), QString::fromLatin1(CommandName)))
{
    m_CommandExecution = InApplicationThread;
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<int>(indexName(), tr("Index of the point"), QString(), true));
    addParameterSet(set);
}

void RemoveSelectedPoint::execute()
{
    qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    int index = 0;
    if (!parameters.read(indexName(), index))
        refuse(Category, tr("Parameter failure"));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const quint64 count = scene->getSelectedPoints().size();
    // Widened with its sign, a negative index is never below the count.
    if (static_cast<quint64>(static_cast<qint64>(index)) >= count)
        refuse(Category, tr("The index must be between 0 and %1").arg(count));
    // The range check has ruled out negative values, so the conversion keeps the number.
    scene->removeSelectedPoint(static_cast<unsigned int>(index));
}

} // namespace scene
} // namespace commands
} // namespace qel
