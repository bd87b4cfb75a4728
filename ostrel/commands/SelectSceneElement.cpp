/*
 * Turns a list of element names, or the wish for none, into one selection event. execute()
 * collects the handles in a local list and fires its address through the event manager; it doesn't
 * change the scene's selection itself. The event goes out last, once every name has been resolved,
 * which makes a run all or nothing.
 */
#include "ostrel/commands/SelectSceneElement.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/selectsceneelement";
const QString NamesParameter = QStringLiteral("names");
} // namespace

const char *const SelectSceneElement::CommandName = "selectsceneelements";
bool SelectSceneElement::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SelectSceneElement::create);

qel::main::Command *SelectSceneElement::create()
{
    return new SelectSceneElement();
}

SelectSceneElement::SelectSceneElement()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Selects the scene elements to manipulate"),
                                                          QString::fromLatin1(CommandName))),
      m_CastClass(new qel::main::QStringVectorCastClass())
{
    qel::main::ParameterSet select(1, QStringLiteral("Select mutiple scene elements"));
    auto *names = new qel::main::Parameter<std::vector<QString>>(
        NamesParameter, QStringLiteral("The names of the scene elements to select"), QString(), true);
    // The parameter gets a plain pointer; the command creates the cast class before the sets and
    // deletes it in the destructor.
    names->setCastClass(m_CastClass);
    select.addParameter(names);
    addParameterSet(select);
    addParameterSet(qel::main::ParameterSet(2, QStringLiteral("Deselect all scene elements")));
}

SelectSceneElement::~SelectSceneElement()
{
    // The parameters use the cast class until they go.
    getParameterSets().clear();
    delete m_CastClass;
}

void SelectSceneElement::execute()
{
    qel::scene::Scene::HandleList selection;
    auto *events = qel::main::EventManager::getInstance();
    // Ids start at 1 here, and any id other than 1 takes the deselect path, where the list fired
    // is still empty.
    if (getSelectedParameterSetId() != 1) {
        events->fireEvent(qel::events::scene::SCENE_ELEMENTS_SELECTION, &selection, nullptr);
        return;
    }
    std::vector<QString> names;
    if (!qel::main::CommandParameters(*this).read(NamesParameter, names)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The order of the names is kept, and a name given twice puts its element in the list twice.
    // An empty list of names fires an empty selection, just as set 2 does.
    for (const QString &name : names) {
        const qel::scene::Scene::Handle element = scene->getSceneElement(name);
        if (!element) {
            refuse(Category, tr("Sceneelement '%1' to select does not exists").arg(name));
        }
        selection.push_back(element);
    }
    // The list lives on this stack frame, so its address is valid only until execute() returns.
    events->fireEvent(qel::events::scene::SCENE_ELEMENTS_SELECTION, &selection, nullptr);
}

} // namespace scene
} // namespace commands
} // namespace qel
