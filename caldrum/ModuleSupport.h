#pragma once

#include "caldrum/CaldrumExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

#include <QObject>

#include <memory>

namespace vyr {

class CrashHandler;

namespace support {

/// The support module: at start-up it installs the crash handler for the whole
/// application (dump kind and folder from "debug/dumptype" and "debug/dumpdir"), gives
/// the framework's command threads a signal stack for it, and runs "updatecheck" unless
/// the check is switched off or already ran today.
class CALDRUM_EXPORT ModuleSupport : public qel::main::Module
{
public:
    class CALDRUM_EXPORT ModuleSupportFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleSupportFactory *getInstance();
        ~ModuleSupportFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleSupportFactory();
        static ModuleSupportFactory *mp_Instance;
    };

    explicit ModuleSupport(qel::main::InformationObject *information);
    /// Deletes the crash handler, which puts the earlier signal actions back.
    ~ModuleSupport() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;

    /// The crash handler, null before start-up.
    CrashHandler *getCrashHandler() const { return mp_CrashHandler.get(); }

private:
    std::unique_ptr<CrashHandler> mp_CrashHandler;
    /// Context of the connection that stops running update checks when the program ends;
    /// going with the module, it takes the connection along. Application thread.
    std::unique_ptr<QObject> mp_QuitWatch;
};

} // namespace support
} // namespace vyr

extern "C" {
CALDRUM_EXPORT qel::main::ModuleFactory *getFactory();
CALDRUM_EXPORT void recycleFactory();
}
