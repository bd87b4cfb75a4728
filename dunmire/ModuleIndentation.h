#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace indentation {

/// The indentation module: registers the "Indentation" event category while it lives and
/// owns the grid-job manager (made by the start-up actions, destroyed with the module).
/// Element kinds and commands register themselves while the library loads.
class DUNMIRE_EXPORT ModuleIndentation : public qel::main::Module
{
public:
    class DUNMIRE_EXPORT ModuleIndentationFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleIndentationFactory *getInstance();
        ~ModuleIndentationFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleIndentationFactory();
        static ModuleIndentationFactory *mp_Instance;
    };

    explicit ModuleIndentation(qel::main::InformationObject *information);
    ~ModuleIndentation() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;
};

} // namespace indentation
} // namespace qel

extern "C" {
DUNMIRE_EXPORT qel::main::ModuleFactory *getFactory();
DUNMIRE_EXPORT void recycleFactory();
}
