#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/modules/InformationObject.h"

#include <functional>

namespace qel {
namespace main {

class Command;
class Module;

/// The one object a module library hands out through its exported getFactory. It makes
/// the library's Module and is destroyed through the library's recycleFactory.
///
/// A subclass stores its information object in mp_InformationObject; this base class owns
/// it from then on and deletes it in its destructor, so subclasses must not delete it.
class KERNEL_EXPORT ModuleFactory
{
public:
    /// Makes a new instance of a command; the registry keeps one primary instance per
    /// script name, the one whose actions stand in menus and tool bars.
    using CommandCreator = std::function<Command *()>;

    ModuleFactory();
    virtual ~ModuleFactory();
    ModuleFactory(const ModuleFactory &) = delete;
    ModuleFactory &operator=(const ModuleFactory &) = delete;

    /// Makes the module; the framework owns the result.
    virtual Module *createModule() = 0;

    /// Registers a command creator; true when it was newly registered. Safe from static
    /// initialisers of any library: the registry is created on first use.
    static bool registerPrimaryCommand(CommandCreator creator);

    InformationObject *getInformationObject() const { return mp_InformationObject; }

protected:
    InformationObject *mp_InformationObject = nullptr;
};

} // namespace main
} // namespace qel

/// The plain C names a module library exports; ModuleManager looks them up by name.
extern "C" {
typedef qel::main::ModuleFactory *(*QelGetFactoryFunction)();
typedef void (*QelRecycleFactoryFunction)();
}
