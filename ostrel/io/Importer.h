#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/main/app/ThirdPartyInfos.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QLibrary;

namespace qel {
namespace io {
namespace scene {

class Loader;

/// The model-loader host: loads the reader plug-ins from plugins/io/ next to the program,
/// keeps the table of file extensions they registered and creates a loader for a file.
///
/// A reader plug-in exports `bool doRegister()`, which registers its loader creators
/// through registerLoader and answers whether the plug-in is to stay loaded, and
/// `qel::main::ThirdPartyInfos getInfos()`, whose record is added to the scene module's
/// information for the about box.
class OSTREL_EXPORT Importer
{
public:
    using LoaderCreator = Loader *(*)();
    /// Where the plug-ins' information records go; null when there is no such list.
    using InformationSource = std::function<QList<qel::main::ThirdPartyInfos> *()>;

    static Importer *getInstance();
    ~Importer();

    /// Registers a creator for an extension (case does not matter). False, logged, when
    /// the extension is already taken; the first registration stays.
    bool registerLoader(LoaderCreator creator, QString extension, QString description);
    /// A new loader for the file, owned by the caller, or null (logged) when no loader
    /// fits. The file's complete suffix is tried first ("scan.ply" for "jaw.scan.ply"),
    /// then its last suffix ("ply"), so dotted file names still find their loader.
    Loader *getLoader(const QString &fileName);
    /// Upper-case extension -> description of every loadable format.
    const std::map<QString, QString> *getLoadableFiles() const { return &m_LoadableFiles; }

    /// Unloads every plug-in and scans the plug-in folder again.
    void refreshPlugins();
    /// Forgets every loader, unloads the plug-ins and takes back their information records.
    void unloadPlugins();

    /// The folder scanned for plug-ins: the program's folder + "/plugins/io/" unless
    /// another one was set (tests and tools that run outside the installation).
    QString getPluginDirectory() const;
    void setPluginDirectory(const QString &directory) { m_PluginDirectory = directory; }
    /// Replaces the lookup of the scene module's information list (tests).
    void setInformationSource(InformationSource source) { m_InformationSource = std::move(source); }
    /// File names of the plug-ins loaded now, in load order.
    QStringList getLoadedPlugins() const;

private:
    Importer() = default;
    Importer(const Importer &other);
    Importer &operator=(const Importer &) = delete;

    QList<qel::main::ThirdPartyInfos> *informationList() const;

    static Importer *mp_This;

    QList<QLibrary *> m_PluginLibraries;
    QStringList m_PluginNames;
    std::map<QString, LoaderCreator> m_LoaderCreators;
    std::map<QString, QString> m_LoadableFiles;
    QString m_PluginDirectory;
    InformationSource m_InformationSource;
};

} // namespace scene
} // namespace io
} // namespace qel
