#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

#include <QList>
#include <QString>
#include <QStringList>

class QLibrary;

namespace qel {
namespace main {

class Command;

/// Loads the module libraries and owns their modules.
///
/// Loading happens in three rounds so that whatever a module needs of another exists
/// before it starts: first every library of the folder is loaded (their static
/// initialisers register commands, events and element kinds; libraries linked by others
/// are resolved by the dynamic linker), then every factory makes its module, then every
/// module runs its start-up actions. Shut-down runs the modules' shut-down actions in
/// reverse order, deletes the modules and hands each factory back to its library's
/// recycleFactory. The libraries stay loaded until the process ends: callbacks and
/// objects they created may still be referenced elsewhere.
class KERNEL_EXPORT ModuleManager
{
public:
    static ModuleManager *getInstance();

    /// The folder "plugins" next to the program.
    static QString defaultPluginDirectory();

    /// Loads every library file of the folder (not its subfolders) in name order; a
    /// library without its own exports getFactory and recycleFactory is logged and
    /// skipped (it stays loaded: what its loading registered must stay valid).
    /// Answers how many module libraries were loaded.
    int loadLibraries(const QString &directory);
    /// Loads one library; false (logged) when it cannot be loaded or is no module.
    bool loadLibrary(const QString &path);
    /// Lets every loaded factory make its module (once).
    void createModules();
    /// Runs every module's start-up actions in load order.
    void startModules(const Module::StatusCallback &status);
    /// Shut-down actions, module deletion and recycleFactory; safe to call twice.
    void shutdown();

    QList<Module *> getModules() const;
    /// The module whose information object carries that name, or null.
    Module *getModule(const QString &name) const;
    /// The primary instance of the command with that script name, or null.
    Command *getCommand(const QString &scriptName) const;
    /// Paths of the module libraries loaded so far.
    QStringList getLoadedLibraries() const;

private:
    ModuleManager() = default;

    struct LoadedModule
    {
        QString path;
        QLibrary *library = nullptr;
        ModuleFactory *factory = nullptr;
        QelRecycleFactoryFunction recycle = nullptr;
        Module *module = nullptr;
        bool started = false;
    };
    QList<LoadedModule> m_Loaded;
};

} // namespace main
} // namespace qel
