/*
 * Maps upper-case file extensions to creator functions that live in plug-in libraries, and turns a
 * file name into a new loader. refreshPlugins first drops everything, then keeps each library
 * whose doRegister answers true; that call comes back into registerLoader through the singleton.
 * unloadPlugins undoes this in order: table, libraries, information records. A loader runs code
 * from its plug-in, so it must be deleted before either method is called.
 */
#include "ostrel/io/Importer.h"

#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/util/Logger.h"
#include "ostrel/io/Loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace qel {
namespace io {
namespace scene {

namespace {
const char *const Category = "Importer";
const char *const ModuleNotFound = "Module 'Scene' was not found by the modulemanager!";

// Texts a plug-in hands over may point into the plug-in's own constant data (string
// literals); they must not outlive the library, so the host keeps copies of its own.
QString ownCopy(const QString &text)
{
    // Building from pointer and length copies the characters; copying the QString itself would
    // only share the buffer.
    return QString(text.unicode(), text.size());
}

qel::main::ThirdPartyInfos ownCopy(const qel::main::ThirdPartyInfos &infos)
{
    return qel::main::ThirdPartyInfos(ownCopy(infos.getName()), ownCopy(infos.getDescription()),
                                      ownCopy(infos.getAdditional()), ownCopy(infos.getCredits()));
}
}

Importer *Importer::mp_This = nullptr;

Importer *Importer::getInstance()
{
    if (!mp_This)
        mp_This = new Importer();
    return mp_This;
}

Importer::Importer(const Importer &)
{
    QEL_LOG(qel::log::Misuse, Category, "Don't do this!");
}

Importer::~Importer()
{
    unloadPlugins();
    // Lets the next getInstance build a new host instead of returning a deleted one.
    if (mp_This == this)
        mp_This = nullptr;
}

bool Importer::registerLoader(LoaderCreator creator, QString extension, QString description)
{
    const QString key = extension.toUpper();
    // A null creator is turned away here too, so getLoader can call whatever it finds without a
    // check.
    if (!creator || m_LoaderCreators.count(key)) {
        QEL_LOG(qel::log::Warning, Category, "You could not register the same file extension twice!");
        return false;
    }
    m_LoaderCreators[key] = creator;
    m_LoadableFiles[ownCopy(key)] = ownCopy(description);
    return true;
}

Loader *Importer::getLoader(const QString &fileName)
{
    const QFileInfo info(fileName);
    // "jaw.scan.ply" has the complete suffix "scan.ply"; such names are common for scans,
    // so the last suffix is tried as well before giving up.
    for (const QString &suffix : {info.completeSuffix(), info.suffix()}) {
        // "jaw.scan.ply" looks up "SCAN.PLY", then "PLY"; "jaw.ply" looks up "PLY" both times. A
        // name without a dot gives two empty suffixes and ends in the warning.
        const auto it = m_LoaderCreators.find(suffix.toUpper());
        if (!suffix.isEmpty() && it != m_LoaderCreators.end())
            return it->second();
    }
    QStringList known;
    for (const auto &entry : m_LoadableFiles)
        known << entry.first.toLower();
    QEL_LOG(qel::log::Warning, Category, "There is no loader for the file '%s' (loadable types: %s)",
            fileName.toLocal8Bit().constData(),
            known.isEmpty() ? "none" : known.join(QStringLiteral(", ")).toLocal8Bit().constData());
    return nullptr;
}

QString Importer::getPluginDirectory() const
{
    if (!m_PluginDirectory.isEmpty())
        return m_PluginDirectory;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/io/");
}

QStringList Importer::getLoadedPlugins() const
{
    QStringList names;
    for (const QLibrary *library : m_PluginLibraries)
        names << QFileInfo(library->fileName()).fileName();
    return names;
}

QList<qel::main::ThirdPartyInfos> *Importer::informationList() const
{
    // A source that is set has the last word: if it returns null, the scene module isn't asked.
    if (m_InformationSource)
        return m_InformationSource();
    qel::main::Module *module = qel::main::ModuleManager::getInstance()->getModule(QStringLiteral("Scene"));
    if (!module || !module->getInformationObject())
        return nullptr;
    return &module->getInformationObject()->getAdditionalInformations();
}

void Importer::refreshPlugins()
{
    const QString directory = getPluginDirectory();
    // The old registrations must go first, or registerLoader would refuse the same extensions as
    // already taken.
    unloadPlugins();

    QList<qel::main::ThirdPartyInfos> *informations = informationList();
    // A missing list costs only the information records; the plug-ins are still loaded.
    if (!informations)
        QEL_LOG(qel::log::Warning, Category, "%s", ModuleNotFound);

    const QFileInfoList entries = QDir(directory).entryInfoList();
    for (const QFileInfo &entry : entries) {
        // Links are skipped because a link beside its library would bring in the same plug-in
        // twice. An empty base name belongs to entries that start with a dot, such as "." and
        // "..".
        if (entry.isSymLink() || entry.baseName().isEmpty())
            continue;
        const QString path = entry.absoluteFilePath();
        // Looks at the file name only; whether the file really loads shows in load() below.
        if (!QLibrary::isLibrary(path))
            continue;

        QLibrary *library = new QLibrary(path);
        if (!library->load()) {
            QEL_LOG(qel::log::Warning, Category, "Couldn't load io plugin: '%s' - %s",
                    entry.baseName().toLocal8Bit().constData(),
                    library->errorString().toLocal8Bit().constData());
            delete library;
            continue;
        }
        using RegisterFunction = bool (*)();
        const auto doRegister = reinterpret_cast<RegisterFunction>(library->resolve("doRegister"));
        if (!doRegister) {
            delete library; // not a reader plug-in; it stays mapped, as other code may use it
            continue;
        }
        if (!doRegister()) {
            library->unload();
            delete library;
            continue;
        }
        m_PluginLibraries.append(library);

        if (informations) {
            using InfoFunction = qel::main::ThirdPartyInfos (*)();
            const auto getInfos = reinterpret_cast<InfoFunction>(library->resolve("getInfos"));
            if (getInfos) {
                // Copied while the library is still loaded, as the returned texts may lie inside
                // it.
                const qel::main::ThirdPartyInfos infos = ownCopy(getInfos());
                informations->append(infos);
                // The name is the only key by which unloadPlugins finds this record again.
                m_PluginNames.append(infos.getName());
            }
        }
    }
}

void Importer::unloadPlugins()
{
    // The creators live in the libraries: forget them before any library goes away.
    m_LoaderCreators.clear();
    m_LoadableFiles.clear();

    for (QLibrary *library : m_PluginLibraries) {
        library->unload();
        delete library;
    }
    m_PluginLibraries.clear();

    QList<qel::main::ThirdPartyInfos> *informations = informationList();
    if (!informations) {
        QEL_LOG(qel::log::Warning, Category, "%s", ModuleNotFound);
        return;
    }
    for (const QString &name : qAsConst(m_PluginNames)) {
        // Each remembered name removes one record, the first that matches, so two plug-ins with
        // the same name take back two records. The break also ends the index loop before the
        // shortened list could make it skip an entry.
        for (int i = 0; i < informations->size(); ++i) {
            if (informations->at(i).getName() == name) {
                informations->removeAt(i);
                break;
            }
        }
    }
    m_PluginNames.clear();
}

} // namespace scene
} // namespace io
} // namespace qel
