/*
 * Declares a start-up module, the factory nested in it that creates it, and two C functions
 * through which a host obtains and disposes of that factory.
 */
#pragma once

#include "greeve/GreeveExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace welcome {

/// The welcome module: at start-up it runs "showwelcomegui".
class GREEVE_EXPORT ModuleWelcome : public qel::main::Module
{
public:
    class GREEVE_EXPORT ModuleWelcomeFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleWelcomeFactory *getInstance();
        ~ModuleWelcomeFactory() override;
        qel::main::Module *createModule() override;

    private:
        // Private, so that outside code has to go through getInstance and shares its one factory.
        ModuleWelcomeFactory();
        static ModuleWelcomeFactory *mp_Instance;
    };

    explicit ModuleWelcome(qel::main::InformationObject *information);
    ~ModuleWelcome() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;
};

} // namespace welcome
} // namespace qel

extern "C" {
GREEVE_EXPORT qel::main::ModuleFactory *getFactory();
// Pointers obtained from getFactory dangle after this call.
GREEVE_EXPORT void recycleFactory();
}
