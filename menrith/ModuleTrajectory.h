#pragma once

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "menrith/MenrithExport.h"

namespace qel {
namespace trajectory {

/// The trajectory module: registers the "Trajectory" event category while it lives and
/// owns the trajectory controller (made by the start-up actions, destroyed with the module).
/// The element kinds, events and built commands register themselves while the library loads.
class MENRITH_EXPORT ModuleTrajectory : public qel::main::Module
{
public:
    class MENRITH_EXPORT ModuleTrajectoryFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleTrajectoryFactory *getInstance();
        ~ModuleTrajectoryFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleTrajectoryFactory();
        static ModuleTrajectoryFactory *mp_Instance;
    };

    explicit ModuleTrajectory(qel::main::InformationObject *information);
    ~ModuleTrajectory() override;

    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override;
};

} // namespace trajectory
} // namespace qel

extern "C" {
MENRITH_EXPORT qel::main::ModuleFactory *getFactory();
MENRITH_EXPORT void recycleFactory();
}
