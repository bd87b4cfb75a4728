/*
 * Toggles the visibility of a result element and keeps a checkable toolbar entry in line with it.
 * The base class moves between two states, each with its own event subscriptions: waiting, where
 * it listens for additions, and following, where it listens for the element being shown, hidden or
 * removed. Entering one state drops the subscriptions of the other. Executing changes only the
 * element; the check mark and caption are set from the visibility handlers. The two derived
 * commands supply the type, texts, order and icon, and register themselves with the module factory
 * during static initialisation.
 */
#include "menrith/commands/display/HidePathCommand.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangleTrajectoryPath.h"
#include "menrith/gui/ActionState.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace trajectory {

using qel::scene::SceneElement;
namespace sceneevents = qel::events::scene;

// The hide text serves as the command's description and as the first caption. The entry starts out
// waiting and disabled, then switches to following if the scene already holds an element of the
// type.
HidePathCommand::HidePathCommand(const QString &scriptName, const QString &typeName, const QString &hideText,
                                 const QString &showText, int order, const QString &icon)
    : Command(new qel::main::CommandDescriptor(hideText, scriptName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar,
                                                  QCoreApplication::translate("HidePathCommand", "Element"), order,
                                                  scriptName, hideText, QIcon(icon))),
      m_TypeName(typeName), m_HideText(hideText), m_ShowText(showText)
{
    m_CommandExecution = InApplicationThread;
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->setCheckable(true);
    // Waiting comes first so that the command has a defined state even without a scene; follow
    // replaces these subscriptions if the lookup finds something.
    waitForElement();
    // Made while the element is there already (a script's command, a later menu): follow it.
    if (qel::scene::GlobalScene::exists())
        if (const SceneElement::Handle existing = qel::scene::GlobalScene::get()->getFirstSceneElementByType(typeName))
            follow(existing.get());
}

// The event manager holds handlers bound to this object, so they have to go before it does.
HidePathCommand::~HidePathCommand()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void HidePathCommand::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    SceneElement::Handle &root = scene->getRootNode();
    if (!root)
        return;
    // The search covers the whole tree below the root, and the element is looked up anew on each
    // call, so no pointer to it is kept between calls.
    if (const SceneElement::Handle element = root->findFirstChildOfType(m_TypeName, true))
        element->setVisible(!element->isVisible());
}

// Enters the waiting state. It is also reached from elementRemoved, that is, while an event is
// being handled.
void HidePathCommand::waitForElement()
{
    auto *events = qel::main::EventManager::getInstance();
    events->unregisterAllEventFunctionsOf(this, qel::main::EventManager::CallsElsewhere::Leave);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &HidePathCommand::elementAdded);
    disableCommand(true);
}

// Enters the following state. The shown and hidden handlers are registered for this element, while
// removal is heard for others too and filtered by type in elementRemoved.
void HidePathCommand::follow(SceneElement *element)
{
    auto *events = qel::main::EventManager::getInstance();
    events->unregisterAllEventFunctionsOf(this, qel::main::EventManager::CallsElsewhere::Leave);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_SHOWN, this, &HidePathCommand::visibilityChanged, element);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_HIDDEN, this, &HidePathCommand::visibilityChanged, element);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &HidePathCommand::elementRemoved);
    disableCommand(false);
    // The element may have been shown or hidden before the subscription existed, so its present
    // state is read once here.
    showVisibility(element);
}

// Additions of other types arrive here as well; they and events without data leave the command
// waiting.
void HidePathCommand::elementAdded(qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (element && element->getTypeName() == m_TypeName)
        follow(element);
}

void HidePathCommand::elementRemoved(qel::main::Event *event)
{
    const auto *element = static_cast<const SceneElement *>(event->getData());
    if (element && element->getTypeName() == m_TypeName)
        waitForElement();
}

// The data is passed on unchecked because showVisibility rejects null and foreign types itself.
void HidePathCommand::visibilityChanged(qel::main::Event *event)
{
    showVisibility(static_cast<const SceneElement *>(event->getData()));
}

void HidePathCommand::showVisibility(const SceneElement *element)
{
    if (!element || element->getTypeName() != m_TypeName)
        return;
    const bool visible = element->isVisible();
    // The mark is the inverse of visibility: a visible element gives an unchecked entry with the
    // hide text, a hidden one a checked entry with the show text.
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        qel::gui::trajectory::setActionCheckedAndText(descriptor, !visible, visible ? m_HideText : m_ShowText);
}

// The two commands ------------------------------------------------------------------------------

const QString HideSceneTrajectoryPath::CommandName = QStringLiteral("hidescenetrajectorypath");
// The variable exists for its initialiser, which registers the factory function when the library
// is loaded. CommandName is defined above it and is therefore initialised first.
bool HideSceneTrajectoryPath::m_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand(&HideSceneTrajectoryPath::create);

qel::main::Command *HideSceneTrajectoryPath::create()
{
    return new HideSceneTrajectoryPath();
}

HideSceneTrajectoryPath::HideSceneTrajectoryPath()
    : HidePathCommand(CommandName, qel::scene::trajectory::SceneTrajectoryPath::TypeName,
                      QCoreApplication::translate("HideSceneTrajectoryPath", "Hides trajectory path"),
                      QCoreApplication::translate("HideSceneTrajectoryPath", "Shows trajectory path"), 27,
                      QStringLiteral(":/menrith/image/hidetrajectorypath.png"))
{
    // The base constructor passes exactly one toolbar entry, so front() is that entry.
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")),
                                                    QKeySequence(QStringLiteral("Ctrl+H")));
}

const QString HideSceneTrianglePath::CommandName = QStringLiteral("hideadvancedscenetrajectorypath");
bool HideSceneTrianglePath::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&HideSceneTrianglePath::create);

qel::main::Command *HideSceneTrianglePath::create()
{
    return new HideSceneTrianglePath();
}

// Differs from the simple path's command in its element type, texts and icon, takes order 28 after
// that one's 27, and sets no shortcut.
HideSceneTrianglePath::HideSceneTrianglePath()
    : HidePathCommand(CommandName, qel::scene::trajectory::SceneTriangleTrajectoryPath::TypeName,
                      QCoreApplication::translate("HideSceneTrianglePath", "Hides advanced trajectory path"),
                      QCoreApplication::translate("HideSceneTrianglePath", "Shows advanced trajectory path"), 28,
                      QStringLiteral(":/menrith/image/hidetrianglepath.png"))
{
}

} // namespace trajectory
} // namespace commands
} // namespace qel
