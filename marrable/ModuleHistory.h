#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace history {

/// The history module: registers the "History" event category while it lives. The
/// savepoint handler is not tied to it; its first user creates it.
class MARRABLE_EXPORT ModuleHistory : public qel::main::Module
{
public:
    class ModuleHistoryFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleHistoryFactory *getInstance();
        ~ModuleHistoryFactory() override;
        /// Makes the module and marks the "History" category live.
        qel::main::Module *createModule() override;

    private:
        ModuleHistoryFactory();
        static ModuleHistoryFactory *mp_Instance;
    };

    explicit ModuleHistory(qel::main::InformationObject *information);
    ~ModuleHistory() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;
};

} // namespace history
} // namespace qel

extern "C" {
MARRABLE_EXPORT qel::main::ModuleFactory *getFactory();
MARRABLE_EXPORT void recycleFactory();
}
