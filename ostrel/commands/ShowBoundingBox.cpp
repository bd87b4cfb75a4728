/*
 * Switches the bounding box of the focused element on and off and keeps the check mark and text of
 * the command's actions in line with it. Running the command changes just the element. The actions
 * are refreshed when the focus changes or when a shown or hidden event names the focused element,
 * so a toggle made elsewhere arrives by the same path. Both ways end in showState.
 */
#include "ostrel/commands/ShowBoundingBox.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const ShowBoundingBox::CommandName = "showbbox";
const QString ShowBoundingBox::ShowText = ShowBoundingBox::tr("Shows the bounding box");
const QString ShowBoundingBox::HideText = ShowBoundingBox::tr("Hides the bounding box");
// Stays below the texts: statics of one file are initialised in order, and the constructor that
// create runs needs ShowText.
bool ShowBoundingBox::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ShowBoundingBox::create);

qel::main::Command *ShowBoundingBox::create()
{
    return new ShowBoundingBox();
}

ShowBoundingBox::ShowBoundingBox()
    : SceneCommand(new qel::main::CommandDescriptor(ShowText, QString::fromLatin1(CommandName)),
                   new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Element"), 10,
                                                       QString::fromLatin1(CommandName), ShowText,
                                                       QIcon(QStringLiteral(":/ostrel/image/bbox.png"))))
{
    // Set on the first descriptor only; the context menu entry added next gets no shortcut.
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(Qt::Key_B));
    addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(
        qel::main::CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"), 10, QString::fromLatin1(CommandName),
        ShowText, QIcon(QStringLiteral(":/ostrel/image/bbox.png"))));
    setCheckable(true);
    disableCommand(true);
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_BBOX_HIDDEN, this,
                                  &ShowBoundingBox::boundingBoxToggled);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_BBOX_SHOWN, this,
                                  &ShowBoundingBox::boundingBoxToggled);
    // An element may have the focus before this command exists. The actions then take its state at
    // once instead of waiting for the next focus change.
    if (m_FocusedElement)
        focusChanged();
}

ShowBoundingBox::~ShowBoundingBox()
{
    // The event manager was given this pointer with both callbacks; one left behind would be
    // called on a destroyed object.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void ShowBoundingBox::execute()
{
    qel::scene::SceneElement *element = m_FocusedElement;
    // Without a focused element, or with one that has no box, the run ends quietly and is not
    // refused.
    if (element && element->hasBoundingBox())
        element->showBoundingBox(!element->isBoundingBoxVisible());
}

void ShowBoundingBox::showState(bool visible)
{
    forEachAction([visible](QAction *action) {
        // setChecked would otherwise emit toggled and could set off whatever listens to the
        // action. The earlier blocking state is put back, so an action that was already blocked
        // stays blocked.
        const bool blocked = action->blockSignals(true);
        if (action->isCheckable())
            action->setChecked(visible);
        action->setText(visible ? HideText : ShowText);
        action->blockSignals(blocked);
    });
}

void ShowBoundingBox::focusChanged()
{
    qel::scene::SceneElement *element = m_FocusedElement;
    // The selection node is turned away by its type, before it is asked for a box; the actions are
    // also unchecked so that no mark of the last element remains.
    if (!element || dynamic_cast<qel::scene::MultipleElementsSelection *>(element)) {
        disableCommand(true);
        showState(false);
        return;
    }
    disableCommand(!element->hasBoundingBox());
    showState(element->isBoundingBoxVisible());
}

void ShowBoundingBox::boundingBoxToggled(qel::main::Event *event)
{
    // The cast is unchecked: both events must carry a SceneElement as their data. Toggles of other
    // elements are ignored because the actions describe the focused one.
    auto *element = event ? static_cast<qel::scene::SceneElement *>(event->getData()) : nullptr;
    if (!element || element != m_FocusedElement)
        return;
    showState(element->isBoundingBoxVisible());
}

} // namespace scene
} // namespace commands
} // namespace qel
