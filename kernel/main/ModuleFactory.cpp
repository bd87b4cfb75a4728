#include "kernel/main/ModuleFactory.h"

#include <mutex>
#include <vector>

namespace qel {
namespace main {

ModuleFactory::ModuleFactory() = default;

ModuleFactory::~ModuleFactory()
{
    delete mp_InformationObject;
    mp_InformationObject = nullptr;
}

bool ModuleFactory::registerPrimaryCommand(CommandCreator creator)
{
    // Kept here until the command registry takes the creators over.
    static std::mutex mutex;
    static std::vector<CommandCreator> creators;
    if (!creator)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    creators.push_back(std::move(creator));
    return true;
}

} // namespace main
} // namespace qel
