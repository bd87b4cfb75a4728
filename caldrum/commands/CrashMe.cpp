#include "caldrum/commands/CrashMe.h"

#include "kernel/main/modules/ModuleFactory.h"

#include <cstdint>
#include <cstdlib>

namespace vyr {
namespace commands {
namespace support {

bool CrashMe::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&CrashMe::create);

qel::main::Command *CrashMe::create()
{
    return new CrashMe();
}

CrashMe::CrashMe()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Crashes the application"), QStringLiteral("crashme")))
{
    m_CommandExecution = InApplicationThread;
}

CrashMe::~CrashMe() = default;

void CrashMe::execute()
{
    // Through a volatile null pointer: the compiler may neither drop the write nor
    // replace it by a trap of its own.
    volatile std::uint32_t *volatile target = nullptr;
    *target = 0;
    std::abort(); // only when the write did not fault
}

} // namespace support
} // namespace commands
} // namespace vyr
