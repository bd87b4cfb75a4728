#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace main {

/// Base of commands that change settings. After storing its values a settings command
/// calls announceChange(), which fires "SETTINGS_CHANGED" (null data, null sender) unless
/// announcing was switched off (for batches that announce once at the end).
class KERNEL_EXPORT SettingsCommand : public Command
{
public:
    SettingsCommand(CommandDescriptor *descriptor, CommandGUIDescriptor *guiDescriptor = nullptr,
                    bool announce = true);
    ~SettingsCommand() override;

    void setAnnounce(bool announce) { m_Announce = announce; }
    bool isAnnouncing() const { return m_Announce; }

protected:
    /// Fires "SETTINGS_CHANGED" when announcing is on; true when it fired.
    bool announceChange();

    bool m_Announce;
};

} // namespace main
} // namespace qel
