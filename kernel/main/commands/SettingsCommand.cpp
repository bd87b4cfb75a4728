/*
 * Gives settings commands one shared way to report a change, which a flag given at construction or
 * set later can silence.
 */
#include "kernel/main/commands/SettingsCommand.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"

namespace qel {
namespace main {

SettingsCommand::SettingsCommand(CommandDescriptor *descriptor, CommandGUIDescriptor *guiDescriptor, bool announce)
    : Command(descriptor, guiDescriptor), m_Announce(announce)
{
}

SettingsCommand::~SettingsCommand() = default;

bool SettingsCommand::announceChange()
{
    if (!m_Announce)
        return false;
    // With a null sender, listeners registered for one particular sender are not called.
    EventManager::getInstance()->fireEvent(events::global::SETTINGS_CHANGED, nullptr, nullptr);
    return true;
}

} // namespace main
} // namespace qel
