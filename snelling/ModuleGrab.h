#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace grab {

/// The grabbing module: "grabimage", "grabvideo" and "setvideosettings", the "Grab" event
/// category while it lives, and the video-encoder plug-ins, loaded at start-up and
/// unloaded when the module goes.
class SNELLING_EXPORT ModuleGrab : public qel::main::Module
{
public:
    class SNELLING_EXPORT ModuleGrabFactory : public qel::main::ModuleFactory
    {
    public:
        static ModuleGrabFactory *getInstance();
        /// Unregisters the library's resources and forgets the singleton, so that a later
        /// getInstance makes a new factory.
        ~ModuleGrabFactory() override;
        qel::main::Module *createModule() override;

    private:
        ModuleGrabFactory();
        static ModuleGrabFactory *mp_Instance;
    };

    static const QString Name;
    static const QString Category;

    explicit ModuleGrab(qel::main::InformationObject *information);
    /// Unregisters the category and destroys the encoder registry (plug-ins unloaded).
    ~ModuleGrab() override;

    bool hasGUI() const override { return true; }
    /// Loads the encoder plug-ins of plugins/video/.
    void doStartupActions(StatusCallback status) override;
};

} // namespace grab
} // namespace qel

extern "C" {
SNELLING_EXPORT qel::main::ModuleFactory *getFactory();
SNELLING_EXPORT void recycleFactory();
}
