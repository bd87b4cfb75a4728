/*
 * Hands a script line to the runner that was set or, when there is none, to the Overseer; a mutex
 * guards the replaceable runner.
 */
#include "caldrum/NativeCommands.h"

#include "kernel/main/app/Overseer.h"

#include <mutex>

namespace vyr {
namespace support {

namespace {
std::mutex s_Mutex;
NativeCommands::Runner s_Runner;
} // namespace

bool NativeCommands::run(const QString &line)
{
    // Called through a copy after the lock is released, so a runner may itself call run or
    // setRunner without a deadlock.
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        runner = s_Runner;
    }
    if (runner)
        return runner(line);
    return qel::main::Overseer::getInstance()->executeNativeCommand(line);
}

void NativeCommands::setRunner(Runner runner)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Runner = std::move(runner);
}

} // namespace support
} // namespace vyr
