#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace project {

/// The project module: registers the "Project" event category while it lives, places the
/// "Project" menu and empties the undo history whenever a project is loaded or a new one
/// is started.
class HARROWBY_EXPORT ModuleProject : public qel::main::Module
{
public:
    class HARROWBY_EXPORT ModuleProjectFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleProjectFactory *getInstance();
        ~ModuleProjectFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleProjectFactory();
        static ModuleProjectFactory *mp_Instance;
    };

    explicit ModuleProject(qel::main::InformationObject *information);
    ~ModuleProject() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;

private:
    class UndoHistoryListener;
    UndoHistoryListener *mp_UndoListener;
};

} // namespace project
} // namespace qel

extern "C" {
HARROWBY_EXPORT qel::main::ModuleFactory *getFactory();
HARROWBY_EXPORT void recycleFactory();
}
