/*
 * Toggles the visibility of the focused element, or of the selected elements when the focus is a
 * multiple selection. focusChanged sets the enabled state, check mark and text for a new focus,
 * while the shown and hidden events update mark and text as long as the focus stays. For a single
 * element both go through showVisibility, where a checked action means hidden. execute flips the
 * visibility and leaves the look of a single element's action to those events.
 */
#include "ostrel/commands/HideSceneElement.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const HideSceneElement::CommandName = "hidesceneelement";
const QString HideSceneElement::HideText = HideSceneElement::tr("Hides a scene element");
const QString HideSceneElement::ShowText = HideSceneElement::tr("Shows a scene element");
const QString HideSceneElement::UnknownText = HideSceneElement::tr("Toggle visibility");
// Static objects in one source file are initialised from top to bottom, so the texts that the
// constructor uses exist before create is handed out.
bool HideSceneElement::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&HideSceneElement::create);

qel::main::Command *HideSceneElement::create()
{
    return new HideSceneElement();
}

HideSceneElement::HideSceneElement()
    : SceneCommand(new qel::main::CommandDescriptor(HideText, QString::fromLatin1(CommandName)),
                   new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Element"), 20,
                                                       QString::fromLatin1(CommandName), HideText,
                                                       QIcon(QStringLiteral(":/ostrel/image/hide.png"))))
{
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("H")));
    addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                                QStringLiteral("scenetree"), 0,
                                                                QString::fromLatin1(CommandName), HideText,
                                                                QIcon(QStringLiteral(":/ostrel/image/hide.png"))));
    setCheckable(true);
    disableCommand(true);

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_SHOWN, this,
                                  &HideSceneElement::sceneElementVisibilityChanged);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_HIDDEN, this,
                                  &HideSceneElement::sceneElementVisibilityChanged);
    // The override cannot be reached while the base class is being constructed, so a focus already
    // present by then is applied here.
    if (m_FocusedElement)
        focusChanged();
}

HideSceneElement::~HideSceneElement()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void HideSceneElement::showVisibility(bool visible)
{
    // Signals are blocked so that setting the mark does not emit a toggle, and the earlier
    // blocking state is put back afterwards. A hidden element gives a checked action with
    // ShowText, a visible one an unchecked action with HideText.
    forEachAction([visible](QAction *action) {
        const bool blocked = action->blockSignals(true);
        action->setChecked(!visible);
        action->setText(visible ? HideText : ShowText);
        action->blockSignals(blocked);
    });
    updateText(visible ? HideText : ShowText);
}

void HideSceneElement::sceneElementVisibilityChanged(qel::main::Event *event)
{
    auto *element = event ? static_cast<qel::scene::SceneElement *>(event->getData()) : nullptr;
    // Events about other elements must not change the action, which shows the state of the focused
    // one.
    if (!element || element != m_FocusedElement)
        return;
    showVisibility(element->isVisible());
}

void HideSceneElement::focusChanged()
{
    if (!m_FocusedElement) {
        disableCommand(true);
        setChecked(false);
        updateText(HideText);
        return;
    }
    disableCommand(false);
    // Several elements can differ in visibility, so no single state fits: the action stays
    // unchecked and gets the neutral text.
    if (m_FocusedElement->getTypeName() == qel::scene::MultipleElementsSelection::TypeName) {
        setChecked(false);
        updateText(UnknownText);
        return;
    }
    showVisibility(m_FocusedElement->isVisible());
}

void HideSceneElement::execute()
{
    qel::scene::SceneElement *focused = m_FocusedElement;
    if (!focused)
        return;
    if (focused->getTypeName() == qel::scene::MultipleElementsSelection::TypeName) {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        // A copy: an element's visibility handlers may change the selection.
        const qel::scene::Scene::HandleList selected = scene->getSelectedElements();
        // Each element is flipped on its own, so a mixed selection swaps: the visible ones are
        // hidden and the hidden ones shown.
        for (const auto &element : selected)
            element->setVisible(!element->isVisible());
        // Triggering a checkable action flips its mark, which has no meaning for several elements,
        // so it is cleared again.
        setChecked(false);
        return;
    }
    focused->setVisible(!focused->isVisible());
}

} // namespace scene
} // namespace commands
} // namespace qel
