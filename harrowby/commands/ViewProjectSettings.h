#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace project {

/// "viewprojectsettings": opens the framework's settings view on the group "Settings".
/// Disabled while the settings are locked.
class HARROWBY_EXPORT ViewProjectSettings : public qel::main::Command
{
public:
    static const QString CommandName;
    static bool m_Registered;

    ViewProjectSettings();
    ~ViewProjectSettings() override;

    void execute() override;
    static qel::main::Command *create();
};

} // namespace project
} // namespace commands
} // namespace qel
