/*
 * Moves named scene elements under one parent. The constructor declares the parameters, and
 * execute() reads them back by position, checks the target, then handles each name separately: a
 * name that can't be moved is logged and skipped while the others go on. Observers and event
 * handlers are told after the loop, when the tree has its final shape.
 */
#include "ostrel/commands/AddChild.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <vector>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/addchild";
}

const char *const AddChild::CommandName = "addchild";
bool AddChild::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddChild::create);

qel::main::Command *AddChild::create()
{
    return new AddChild();
}

AddChild::AddChild()
    : qel::main::Command(
          new qel::main::CommandDescriptor(QStringLiteral("Selects the scene elements to add to another scene element"),
                                           QString::fromLatin1(CommandName)))
{
    m_CommandExecution = InApplicationThread;
    // Both the declared name list and the local one in execute() use this converter, so it must
    // outlive them.
    m_CastClass = new qel::main::QStringVectorCastClass();
    qel::main::ParameterSet set(1, QStringLiteral("Add mutiple scene elements as childs"));
    // The order of the two addParameter calls matters: execute() reads the parent at index 0 and
    // the names at index 1.
    set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("parent"), QStringLiteral("the parent sceneelement name")));
    auto *names = new qel::main::Parameter<std::vector<QString>>(QStringLiteral("names"),
                                                                 QStringLiteral("the names of the sceneelements to add"));
    names->setCastClass(m_CastClass);
    set.addParameter(names);
    addParameterSet(set);
}

AddChild::~AddChild()
{
    // The name list uses the converter; it goes first.
    getParameterSets().clear();
    delete m_CastClass;
}

void AddChild::execute()
{
    const auto structureChange = claimStructureChange(Category, QString::fromLatin1(CommandName));
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    // refuse() must not return: set is dereferenced further down, and so is target after its own
    // check.
    if (!set || set->getParameterSetId() != 1)
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    // These two are only receivers that solve() fills from the selected set, so their names and
    // descriptions have no meaning.
    qel::main::Parameter<QString> parent(QStringLiteral("noName"), QStringLiteral("noDesc"));
    qel::main::Parameter<std::vector<QString>> list(QStringLiteral("noName"), QStringLiteral("noDesc"));
    list.setCastClass(m_CastClass);
    if (!qel::main::TypeSolver::solve(&parent, set->getParameter(0)) ||
        !qel::main::TypeSolver::solve(&list, set->getParameter(1))) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const QString parentName = *parent.getValue();
    const std::vector<QString> names = *list.getValue();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::SceneElement::Handle target = scene->getSceneElement(parentName);
    // Nothing moved is a refusal the line tells, never a line that passes.
    if (!target)
        refuse(Category, QStringLiteral("Sceneelement '%1' not found").arg(parentName));
    if (names.empty())
        refuse(Category, QStringLiteral("No element named to move under '%1'").arg(parentName));
    if (!target->isAParentNode()) {
        refuse(Category, tr("Target Element is not a parent node!"));
    }
    for (const QString &name : names) {
        const qel::scene::SceneElement::Handle element = scene->getSceneElement(name);
        if (!element) {
            QEL_LOG(qel::log::Warning, Category, "Element not found '%s'", qPrintable(name));
            continue;
        }
        // An element cannot become a child of itself or of one of its own descendants.
        bool insideItself = false;
        // Walks from the target up to the root, starting with the target itself. With A above B
        // above C, moving A under C meets C, B, then A and is rejected; moving C under C is
        // rejected at the first step. Without this check the parent links could form a ring, on
        // which this very loop would never end.
        for (qel::scene::SceneElement::Handle up = target; up; up = up->getParentSceneElement())
            insideItself = insideItself || up.get() == element.get();
        if (!element->isReparentable() || insideItself) {
            QEL_LOG(qel::log::Warning, Category, "Couldn't move element '%s' to '%s'", qPrintable(name),
                    qPrintable(parentName));
            continue;
        }
        // The element leaves its old parent first, so that it isn't listed under two parents. One
        // that already sits under the target is taken out and added again.
        if (const qel::scene::SceneElement::Handle oldParent = element->getParentSceneElement())
            oldParent->removeChild(element);
        target->addChild(element, true);
    }
    scene->informObservers(nullptr);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_REPARENTED, nullptr, nullptr);
}

} // namespace scene
} // namespace commands
} // namespace qel
