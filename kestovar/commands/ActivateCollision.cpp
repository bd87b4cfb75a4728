#include "kestovar/commands/ActivateCollision.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QThread>

namespace qel {
namespace commands {
namespace collision {

namespace {

const QString ScriptName = QStringLiteral("activatecollision");

/// The action users see: the one of the registry's instance behind the menus (a run
/// is made from a clone of it), or this command's own when there is none.
QAction *switchAction(qel::main::Command *self)
{
    qel::main::Command *primary = qel::main::CommandRegistry::getInstance()->getCommand(ScriptName);
    qel::main::Command *owner = (primary && !primary->getCommandGUIDescriptors().empty()) ? primary : self;
    if (owner->getCommandGUIDescriptors().empty())
        return nullptr;
    return owner->getCommandGUIDescriptors().front()->getQAction();
}

} // namespace

const bool ActivateCollision::s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new ActivateCollision(); });

ActivateCollision::ActivateCollision()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Activates or deactivates the collision calculation"),
                                               ScriptName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar,
                                                  QCoreApplication::translate("kestovar", "Collision"), 110, ScriptName,
                                                  QStringLiteral("Activate collision calculation"),
                                                  QIcon(QStringLiteral(":/kestovar/image/docollision.png"))))
{
    m_CommandExecution = InApplicationThread;
    // Checkable from the start, so the first click already switches detection on.
    getCommandGUIDescriptors().front()->setCheckable(true);
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")),
                                                    QKeySequence(QStringLiteral("Ctrl+A")));
}

ActivateCollision::~ActivateCollision() = default;

void ActivateCollision::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    // A click has toggled the action already, a script line has not: either way the new
    // state is the opposite of the controller's, and the action is brought in line.
    bool active = !qel::collision::Handler::getInstance()->getCollisionActivation();
    if (QAction *action = switchAction(this)) {
        const QString shortcut = action->shortcut().toString(QKeySequence::PortableText);
        action->setChecked(active);
        action->setToolTip((active ? QStringLiteral("Deactivate collision calculation (")
                                   : QStringLiteral("Activate collision calculation (")) +
                           shortcut + QStringLiteral(")"));
    }
    qel::main::EventManager::getInstance()->fireEvent(events::collision::COLLISION_ACTIVATION_CHANGED, &active, nullptr);
    QEL_LOG(log::Information, "Collision", "Collision detection %s", active ? "on" : "off");
    // The command switches, it does not set: whoever runs it learns which way it went.
    qConsole(active ? QStringLiteral("Collision detection switched on") : QStringLiteral("Collision detection switched off"));
}

} // namespace collision
} // namespace commands
} // namespace qel
