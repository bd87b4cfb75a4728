#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace diagram {

/// The diagram module: marks the "Diagram" event category live while it exists, files
/// the menu "Diagram", creates the report document store at start-up and deletes it with
/// itself. The diagram commands register with its factory as they come.
class QUARROW_EXPORT ModuleDiagram : public qel::main::Module
{
public:
    class QUARROW_EXPORT ModuleDiagramFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleDiagramFactory *getInstance();
        ~ModuleDiagramFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleDiagramFactory();
        static ModuleDiagramFactory *mp_Instance;
    };

    explicit ModuleDiagram(qel::main::InformationObject *information);
    ~ModuleDiagram() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;
};

} // namespace diagram
} // namespace qel

extern "C" {
QUARROW_EXPORT qel::main::ModuleFactory *getFactory();
QUARROW_EXPORT void recycleFactory();
}
