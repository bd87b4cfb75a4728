/*
 * Declares the module, its single factory and the two C functions that hand the factory out and
 * delete it.
 */
#pragma once

#include "tessik/TessikExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace lod {

/// The level-of-detail module: brings "setlod" and "setdefaultlod"; no state of its own.
class TESSIK_EXPORT LodModule : public qel::main::Module
{
public:
    class TESSIK_EXPORT LodModuleFactory : public qel::main::ModuleFactory
    {
    public:
        static LodModuleFactory *getInstance();
        ~LodModuleFactory() override;
        qel::main::Module *createModule() override;

    private:
        LodModuleFactory();
        // Null until the first getInstance() and again after the factory's destruction.
        static LodModuleFactory *mp_Instance;
    };

    explicit LodModule(qel::main::InformationObject *information);
    ~LodModule() override;

    bool hasGUI() const override { return true; }
};

} // namespace lod
} // namespace qel

extern "C" {
// C linkage keeps the name unmangled, so the library's symbol can be found by its plain name.
TESSIK_EXPORT qel::main::ModuleFactory *getFactory();
TESSIK_EXPORT void recycleFactory();
}
