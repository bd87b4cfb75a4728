#pragma once

#include "fennick/FennickExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace fittingtools {

/// The fitting-tools module: brings "fittoplane", "fittoline" and "exportplanes" and the
/// element kinds of fitted planes and lines (registered while the library loads); no
/// start-up work and no state of its own.
class FENNICK_EXPORT ModuleFittingTools : public qel::main::Module
{
public:
    class FENNICK_EXPORT ModuleFittingToolsFactory : public qel::main::ModuleFactory
    {
    public:
        /// The one factory, made (and the library's resources registered) on first use.
        static ModuleFittingToolsFactory *getInstance();
        /// Unregisters the resources and forgets the singleton.
        ~ModuleFittingToolsFactory() override;
        qel::main::Module *createModule() override;
        /// Whether a factory exists now (for tests of the load and unload order).
        static bool exists() { return mp_Instance != nullptr; }

    private:
        ModuleFittingToolsFactory();
        static ModuleFittingToolsFactory *mp_Instance;
    };

    explicit ModuleFittingTools(qel::main::InformationObject *information);
    ~ModuleFittingTools() override;

    bool hasGUI() const override { return true; }
};

} // namespace fittingtools
} // namespace qel

extern "C" {
FENNICK_EXPORT qel::main::ModuleFactory *getFactory();
FENNICK_EXPORT void recycleFactory();
}
