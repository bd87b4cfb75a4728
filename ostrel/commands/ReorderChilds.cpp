/*
 * Puts the children of one scene node into a given order. A caller can have buildCommand() write
 * the script line from element handles; execution reads the names back, resolves the parent in the
 * scene and each child through that parent, and passes the finished list on. The child list
 * parameter needs a converter of its own, which the command creates, lends to the parameter and
 * deletes at the end.
 */
#include "ostrel/commands/ReorderChilds.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/reorderchilds";
const QString ParentParameter = QStringLiteral("parentname");
const QString ChildsParameter = QStringLiteral("childs");
} // namespace

const char *const ReorderChilds::CommandName = "reorderchilds";
bool ReorderChilds::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ReorderChilds::create);

qel::main::Command *ReorderChilds::create()
{
    return new ReorderChilds();
}

ReorderChilds::ReorderChilds()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Reorders the children of a node"),
                                                          QString::fromLatin1(CommandName))),
      m_CastClass(new qel::main::QStringVectorCastClass())
{
    // The node's child list is changed in the application thread rather than in a command thread.
    m_CommandExecution = InApplicationThread;
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<QString>(ParentParameter, tr("The name of the parent node"), QString(), true));
    auto *childs = new qel::main::Parameter<std::vector<QString>>(ChildsParameter, tr("Name of the childs"), QString(), true);
    // Lets the parameter turn the typed list into a vector of names; the command keeps ownership
    // of the converter.
    childs->setCastClass(m_CastClass);
    set.addParameter(childs);
    addParameterSet(set);
}

ReorderChilds::~ReorderChilds()
{
    // The parameter set goes first because its list parameter still points to the converter
    // deleted next.
    getParameterSets().clear();
    delete m_CastClass;
}

QString ReorderChilds::buildCommand(const qel::util::VyrPointer<qel::scene::SceneElement> &parent,
                                    const std::list<qel::util::VyrPointer<qel::scene::SceneElement>> &children)
{
    QStringList names;
    // A null child still takes its place in the list, as an empty name, so the positions of the
    // others do not shift.
    for (const auto &child : children)
        names << (child ? child->getName() : QString());
    // The parent becomes one quoted argument and all children together one list argument, matching
    // the two parameters of set 0.
    return qel::main::ScriptLine::join(QString::fromLatin1(CommandName),
                                       {qel::main::ScriptLine::quote(parent ? parent->getName() : QString()),
                                        qel::main::ScriptLine::list(names)});
}

void ReorderChilds::execute()
{
    // Claimed before anything is looked up and held until the method ends, so the parent and
    // children found below belong to the same structure that gets reordered.
    const auto structureChange = claimStructureChange(Category, QString::fromLatin1(CommandName));
    qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0) {
        refuse(Category, QStringLiteral("ParameterSet failure"));
    }
    QString parentName;
    std::vector<QString> childNames;
    if (!parameters.read(ParentParameter, parentName) || !parameters.read(ChildsParameter, childNames)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::Scene::Handle parent = scene->getSceneElement(parentName);
    if (!parent) {
        refuse(Category, tr("Sceneelement '%1' not found").arg(parentName));
    }
    // The new order is built aside and applied in one call. If the second of three names is
    // unknown, the refusal throws here and the node keeps its old order.
    qel::scene::Scene::HandleList order;
    for (const QString &name : childNames) {
        const qel::scene::Scene::Handle child = parent->findChildWithName(name, false);
        if (!child) {
            refuse(Category, tr("Sceneelement '%1' is not a child of '%2'").arg(name, parentName));
        }
        // Appending keeps the sequence of the names: for "C", "A", "B" the list passed on is C, A,
        // B.
        order.push_back(child);
    }
    parent->reorderChilds(order);
}

} // namespace scene
} // namespace commands
} // namespace qel
