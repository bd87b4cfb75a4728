#include "kestovar/commands/ActivateCollision.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kestovar/CollisionEvents.h"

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
    QAction *action = owner->getCommandGUIDescriptors().front()->getQAction();
    action->setCheckable(true);
    return action;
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
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")),
                                                    QKeySequence(QStringLiteral("Ctrl+A")));
}

ActivateCollision::~ActivateCollision() = default;

void ActivateCollision::execute()
{
    QAction *action = switchAction(this);
    if (!action)
        return;
    const QString shortcut = action->shortcut().toString(QKeySequence::PortableText);
    if (action->isChecked())
        action->setToolTip(QStringLiteral("Deactivate collision calculation (") + shortcut + QStringLiteral(")"));
    else
        action->setToolTip(QStringLiteral("Activate collision calculation (") + shortcut + QStringLiteral(")"));
    bool active = action->isChecked();
    qel::main::EventManager::getInstance()->fireEvent(events::collision::COLLISION_ACTIVATION_CHANGED, &active, nullptr);
    action->setChecked(active);
}

} // namespace collision
} // namespace commands
} // namespace qel
