#pragma once

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kestovar/KestovarExport.h"

namespace qel {
namespace collision {

/// The collision module: registers the "Collision" event category while it lives. The
/// handler types and commands register themselves while the library loads.
class KESTOVAR_EXPORT ModuleCollision : public qel::main::Module
{
public:
    class ModuleCollisionFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleCollisionFactory *getInstance();
        ~ModuleCollisionFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleCollisionFactory();
        static ModuleCollisionFactory *mp_Instance;
    };

    explicit ModuleCollision(qel::main::InformationObject *information);
    ~ModuleCollision() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;

private:
    /// Files "Select collision" with the scene's exclusive selection modes (widget programs only).
    static void joinSelectionModes();
};

} // namespace collision
} // namespace qel

extern "C" {
KESTOVAR_EXPORT qel::main::ModuleFactory *getFactory();
KESTOVAR_EXPORT void recycleFactory();
}
