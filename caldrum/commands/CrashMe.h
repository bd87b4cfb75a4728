#pragma once

#include "caldrum/CaldrumExport.h"

#include "kernel/main/commands/Command.h"

namespace vyr {
namespace commands {
namespace support {

/// "crashme": makes the application crash (a write to address 0) so that the crash
/// handler takes over, writes its report and ends the process. Never returns.
class CALDRUM_EXPORT CrashMe : public qel::main::Command
{
public:
    static bool m_Registered;

    CrashMe();
    ~CrashMe() override;

    void execute() override;

    static qel::main::Command *create();
};

} // namespace support
} // namespace commands
} // namespace vyr
