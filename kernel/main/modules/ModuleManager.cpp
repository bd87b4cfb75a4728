/*
 * Keeps one list of loaded module libraries, m_Loaded, and takes its entries through their life:
 * loadLibrary appends an entry once the library has proved to export its own factory,
 * createModules fills in the module, startModules marks it started, and shutdown undoes this
 * backwards and empties the list. The rounds have to run in that order, because startModules
 * passes over entries without a module. A std::exception thrown while one module is made, started
 * or shut down is logged and does not keep the others from their turn.
 */
#include "kernel/main/modules/ModuleManager.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace qel {
namespace main {

namespace {
const char *const Category = "ModuleManager";

/// Whether the function lies in the library at path itself. A look-up by name also
/// searches the libraries a library links against, so a library without the exports
/// would otherwise hand out the factory of a module it depends on.
bool definedIn(void *function, const QString &path)
{
#if defined(Q_OS_UNIX)
    // dladdr names the loaded file an address lies in and answers 0 when there is none, so a
    // failed resolve and an unknown address both count as not defined here.
    Dl_info info;
    if (!function || dladdr(function, &info) == 0 || !info.dli_fname)
        return false;
    // The loader may report a path through a symbolic link, so it is made canonical; the caller's
    // path must be canonical already for the comparison to hold.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath() == path;
#else
    Q_UNUSED(path);
    return function != nullptr;
#endif
}
} // namespace

ModuleManager *ModuleManager::getInstance()
{
    // Created on first use and never deleted, so no destructor tidies up at process exit; shutdown
    // has to be called for that.
    static ModuleManager *instance = new ModuleManager();
    return instance;
}

QString ModuleManager::defaultPluginDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

int ModuleManager::loadLibraries(const QString &directory)
{
    QDir dir(directory);
    if (!dir.exists()) {
        QEL_LOG(log::Warning, Category, "Plugin folder %s does not exist", qPrintable(directory));
        return 0;
    }
    int loaded = 0;
    // Sorting by name fixes the load order, which is also the start-up order and, reversed, the
    // order of shutting down.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        if (loadLibrary(file.absoluteFilePath()))
            ++loaded;
    }
    return loaded;
}

bool ModuleManager::loadLibrary(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A library already in the list counts as success and is not loaded again; comparing canonical
    // paths also catches a second route through a symbolic link.
    for (const LoadedModule &entry : qAsConst(m_Loaded)) {
        if (entry.path == canonical)
            return true;
    }
    auto *library = new QLibrary(canonical);
    if (!library->load()) {
        QEL_LOG(log::Error, Category, "Couldn't load %s: %s", qPrintable(canonical),
                qPrintable(library->errorString()));
        delete library;
        return false;
    }
    QFunctionPointer getFactoryAddress = library->resolve("getFactory");
    QFunctionPointer recycleAddress = library->resolve("recycleFactory");
    auto getFactory = reinterpret_cast<QelGetFactoryFunction>(getFactoryAddress);
    auto recycle = reinterpret_cast<QelRecycleFactoryFunction>(recycleAddress);
    if (!definedIn(reinterpret_cast<void *>(getFactoryAddress), canonical)
        || !definedIn(reinterpret_cast<void *>(recycleAddress), canonical)) {
        // It stays loaded: its static initialisers (or those of the libraries it pulled in)
        // may have registered creators and callbacks that must not point into unloaded code.
        QEL_LOG(log::Warning, Category, "%s is no module (getFactory or recycleFactory missing) - skipped",
                qPrintable(canonical));
        delete library; // does not unload
        return false;
    }
    ModuleFactory *factory = nullptr;
    try {
        factory = getFactory();
    } catch (const std::exception &e) {
        QEL_LOG(log::Error, Category, "getFactory of %s failed: %s", qPrintable(canonical), e.what());
    }
    // Two files answering with one factory would have it make two modules and be recycled twice,
    // so the later file is turned down.
    for (const LoadedModule &entry : qAsConst(m_Loaded)) {
        if (entry.factory == factory) {
            QEL_LOG(log::Error, Category, "%s hands out the factory of %s - not loaded twice",
                    qPrintable(canonical), qPrintable(entry.path));
            delete library;
            return false;
        }
    }
    if (!factory) {
        QEL_LOG(log::Error, Category, "%s handed out no module factory", qPrintable(canonical));
        // Its static initialisers may have registered things already: keep it loaded.
        delete library;
        return false;
    }
    LoadedModule entry;
    entry.path = canonical;
    entry.library = library;
    entry.factory = factory;
    entry.recycle = recycle;
    // Reached only with a factory and both exports present, so the later rounds find these
    // pointers set until shutdown clears them.
    m_Loaded.append(entry);
    QEL_LOG(log::Information, Category, "Loaded module library %s", qPrintable(canonical));
    return true;
}

void ModuleManager::createModules()
{
    // Entries that have a module are passed over, so a repeated call makes modules only for newly
    // loaded libraries and for those that failed before.
    for (LoadedModule &entry : m_Loaded) {
        if (entry.module || !entry.factory)
            continue;
        try {
            entry.module = entry.factory->createModule();
        } catch (const std::exception &e) {
            QEL_LOG(log::Error, Category, "Creating the module of %s failed: %s", qPrintable(entry.path), e.what());
        }
        if (!entry.module)
            QEL_LOG(log::Error, Category, "The factory of %s made no module", qPrintable(entry.path));
    }
}

void ModuleManager::startModules(const Module::StatusCallback &status)
{
    // Calling an empty std::function would throw, so modules get a do-nothing callback instead.
    const Module::StatusCallback report = status ? status : [](const QString &) {};
    for (LoadedModule &entry : m_Loaded) {
        if (!entry.module || entry.started)
            continue;
        // Set before the call: a module whose start-up throws is not started again, yet still gets
        // its shut-down actions.
        entry.started = true;
        try {
            entry.module->doStartupActions(report);
        } catch (const std::exception &e) {
            QEL_LOG(log::Error, Category, "Start-up of module %s failed: %s", qPrintable(entry.module->getName()),
                    e.what());
        }
    }
}

void ModuleManager::shutdown()
{
    // The shut-down actions run in a round of their own before the first module is deleted, so a
    // module can still reach the others here.
    for (int i = m_Loaded.size() - 1; i >= 0; --i) {
        LoadedModule &entry = m_Loaded[i];
        if (entry.module && entry.started) {
            try {
                entry.module->doShutdownActions();
            } catch (const std::exception &e) {
                QEL_LOG(log::Error, Category, "Shut-down of module %s failed: %s",
                        qPrintable(entry.module->getName()), e.what());
            }
            entry.started = false;
        }
    }
    // Modules go before the factories: a module keeps a pointer to its information object, which
    // the factory owns and deletes.
    for (int i = m_Loaded.size() - 1; i >= 0; --i) {
        LoadedModule &entry = m_Loaded[i];
        delete entry.module;
        entry.module = nullptr;
    }
    for (int i = m_Loaded.size() - 1; i >= 0; --i) {
        LoadedModule &entry = m_Loaded[i];
        if (entry.recycle && entry.factory)
            entry.recycle();
        entry.factory = nullptr;
        entry.recycle = nullptr;
        delete entry.library; // does not unload
        entry.library = nullptr;
    }
    // With the list empty, a second call finds nothing to do.
    m_Loaded.clear();
}

QList<Module *> ModuleManager::getModules() const
{
    QList<Module *> modules;
    for (const LoadedModule &entry : m_Loaded) {
        if (entry.module)
            modules.append(entry.module);
    }
    return modules;
}

Module *ModuleManager::getModule(const QString &name) const
{
    // The first match in load order wins if two modules share a name.
    for (const LoadedModule &entry : m_Loaded) {
        if (entry.module && entry.module->getName() == name)
            return entry.module;
    }
    return nullptr;
}

Command *ModuleManager::getCommand(const QString &scriptName) const
{
    return CommandRegistry::getInstance()->getCommand(scriptName);
}

QStringList ModuleManager::getLoadedLibraries() const
{
    QStringList paths;
    for (const LoadedModule &entry : m_Loaded)
        paths.append(entry.path);
    return paths;
}

} // namespace main
} // namespace qel
