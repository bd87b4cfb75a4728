/*
 * Finds video plug-ins in a folder, loads them and answers which encoder fits a file name. A
 * refresh first unloads everything, then lets each library register its extensions through
 * registerEncoder, and rolls those back if the library is not kept. getEncoder turns a file name
 * into one of these keys and calls the stored creation function with its user data. The functions
 * point into the loaded libraries, so encoders made by them have to be deleted before the plug-ins
 * are unloaded or refreshed.
 */
#include "snelling/video/VideoEncoder.h"

#include "snelling/ModuleGrab.h"

#include "kernel/main/app/ThirdPartyInfos.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace qel {
namespace grab {
namespace video {

namespace {

using DoRegisterFunction = bool (*)();
using GetInfosFunction = qel::main::ThirdPartyInfos (*)();

/// The "Grab" module's list of plug-in records, or null (logged) without the module.
QList<qel::main::ThirdPartyInfos> *grabModuleInfos()
{
    qel::main::Module *module = qel::main::ModuleManager::getInstance()->getModule(qel::grab::ModuleGrab::Name);
    if (module == nullptr || module->getInformationObject() == nullptr) {
        QEL_LOG(qel::log::Warning, "Video", "Module 'Grab' not found by the modulemanager!");
        return nullptr;
    }
    return &module->getInformationObject()->getAdditionalInformations();
}

/// A copy that owns its texts: a plug-in's literals live in the plug-in's memory, which
/// goes when the library is unloaded.
qel::main::ThirdPartyInfos detached(const qel::main::ThirdPartyInfos &infos)
{
    // Building a QString from pointer and length copies the characters. A plain QString copy would
    // share the data block, which for a QStringLiteral lies in the library itself.
    auto own = [](const QString &text) { return QString(text.constData(), text.size()); };
    return qel::main::ThirdPartyInfos(own(infos.getName()), own(infos.getDescription()), own(infos.getAdditional()),
                                      own(infos.getCredits()));
}

} // namespace

VideoEncoder *VideoEncoder::mp_Instance = nullptr;

VideoEncoder *VideoEncoder::getInstance()
{
    if (mp_Instance == nullptr)
        mp_Instance = new VideoEncoder();
    return mp_Instance;
}

void VideoEncoder::destroyInstance()
{
    delete mp_Instance;
    mp_Instance = nullptr;
}

// Clears the static pointer itself, so that a delete that bypasses destroyInstance does not leave
// getInstance handing out a dead object.
VideoEncoder::~VideoEncoder()
{
    unloadPlugins();
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

void VideoEncoder::refreshPlugins()
{
    refreshPlugins(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/video/"));
}

void VideoEncoder::refreshPlugins(const QString &folder)
{
    unloadPlugins();
    QList<qel::main::ThirdPartyInfos> *infos = grabModuleInfos();
    // The order by name decides conflicts: when two plug-ins offer the same extension, the first
    // in the list gets it and the later one is refused.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        // Skipping links keeps a library that is also reachable through a link from being loaded
        // twice. baseName is empty for names that begin with a dot, such as ".old.so".
        if (entry.isSymLink() || entry.baseName().isEmpty() || !QLibrary::isLibrary(entry.absoluteFilePath()))
            continue;
        auto *library = new QLibrary(entry.absoluteFilePath());
        if (!library->load()) {
            QEL_LOG(qel::log::Warning, "Video", "Loading of video encoder plugin: '%s' failed with error: %s",
                    qPrintable(entry.baseName()), qPrintable(library->errorString()));
            delete library;
            continue;
        }
        auto doRegister = reinterpret_cast<DoRegisterFunction>(library->resolve("doRegister"));
        QStringList registered;
        // While this is set, registerEncoder notes each key it accepts. A refused duplicate is not
        // noted, so rolling back a failed plug-in cannot remove an encoder that belongs to another
        // one. It is reset right after the call because the list is a local of this loop pass.
        mp_Registering = &registered;
        const bool kept = doRegister != nullptr && doRegister();
        mp_Registering = nullptr;
        if (!kept) {
            // Its creation functions would point into an unloaded library.
            for (const QString &key : registered) {
                m_Encoders.remove(key);
                m_LoadableFiles.remove(key);
            }
            QEL_LOG(qel::log::Warning, "Video", "Video encoder plugin '%s' registered no encoder and is unloaded",
                    qPrintable(entry.baseName()));
            library->unload();
            delete library;
            continue;
        }
        m_Libraries.append(library);
        auto getInfos = reinterpret_cast<GetInfosFunction>(library->resolve("getInfos"));
        if (getInfos != nullptr && infos != nullptr)
            infos->append(detached(getInfos()));
    }
}

void VideoEncoder::unloadPlugins()
{
    // The function pointers go before the libraries they point into.
    m_Encoders.clear();
    m_LoadableFiles.clear();
    if (m_Libraries.isEmpty())
        return; // nothing loaded, so no record listed either
    if (QList<qel::main::ThirdPartyInfos> *infos = grabModuleInfos())
        infos->clear();
    for (QLibrary *library : m_Libraries) {
        // Deleting a QLibrary does not unload it, so the explicit call is needed.
        library->unload();
        delete library;
    }
    m_Libraries.clear();
}

bool VideoEncoder::registerEncoder(CreateFunction create, const QString &extension, const QString &description,
                                   void *userData)
{
    const QString key = extension.toUpper();
    // A null function or an empty extension is refused like a duplicate. Without empty keys, a
    // file name that has no suffix never finds an encoder.
    if (create == nullptr || key.isEmpty() || m_Encoders.contains(key)) {
        QEL_LOG(qel::log::Warning, "Video", "You could not register the same file extension twice!");
        return false;
    }
    m_Encoders.insert(key, std::make_pair(create, userData));
    m_LoadableFiles.insert(key, description);
    if (mp_Registering != nullptr)
        mp_Registering->append(key);
    return true;
}

QString VideoEncoder::keyFor(const QString &fileName) const
{
    const QFileInfo info(fileName);
    // The last suffix wins if it is registered; otherwise the whole part after the first dot is
    // tried. "clip.tar.gz" looks for GZ, then falls back to TAR.GZ. The fallback key may be
    // unregistered too, which getEncoder checks.
    const QString last = info.suffix().toUpper();
    if (m_Encoders.contains(last))
        return last;
    return info.completeSuffix().toUpper();
}

Encoder *VideoEncoder::getEncoder(const QString &fileName) const
{
    const auto it = m_Encoders.constFind(keyFor(fileName));
    if (it == m_Encoders.constEnd())
        return nullptr;
    return it->first(it->second);
}

QStringList VideoEncoder::getLoadedLibraries() const
{
    QStringList paths;
    for (const QLibrary *library : m_Libraries)
        paths.append(library->fileName());
    return paths;
}

} // namespace video
} // namespace grab
} // namespace qel
