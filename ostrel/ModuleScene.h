#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace scene {

class SceneHistory;
class SceneUndoObserver;

/// The scene module: marks the "Scene" event category live while it exists, files where
/// the scene's menus and tool bars stand, keeps the scene's undo guard and savepoint
/// types, and loads the reader plug-ins at start-up.
class OSTREL_EXPORT ModuleScene : public qel::main::Module
{
public:
    class ModuleSceneFactory : public qel::main::ModuleFactory
    {
    public:
        /// The one factory; the commands' load-time registrations make it.
        static ModuleSceneFactory *getInstance();
        ~ModuleSceneFactory() override;
        /// A new module on every call, built on the factory's information object.
        qel::main::Module *createModule() override;

    private:
        ModuleSceneFactory();
        static ModuleSceneFactory *mp_Instance;
    };

    explicit ModuleScene(qel::main::InformationObject *information);
    /// Unloads the reader plug-ins too: a loader host asked for afterwards is a new one.
    ~ModuleScene() override;

    bool hasGUI() const override { return true; }
    /// Loads the reader plug-ins, which "loadmodel" relies on.
    void doStartupActions(StatusCallback status) override;

    SceneUndoObserver *getSceneUndoObserver() const { return mp_SceneUndoObserver; }
    SceneHistory *getSceneHistory() const { return mp_SceneHistory; }

private:
    SceneUndoObserver *mp_SceneUndoObserver = nullptr;
    SceneHistory *mp_SceneHistory = nullptr;
};

} // namespace scene
} // namespace qel

extern "C" {
OSTREL_EXPORT qel::main::ModuleFactory *getFactory();
OSTREL_EXPORT void recycleFactory();
}
