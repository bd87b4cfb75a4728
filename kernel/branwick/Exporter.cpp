/*
 * Keeps a table of mesh writers by format name and fills it from plug-in libraries found in a
 * folder. Saving a mesh looks up the creator for the format, makes a fresh writer, hands it file
 * name and mesh and runs it once. Creators point into the loaded libraries, so table and libraries
 * are emptied together.
 */
#include "kernel/branwick/Exporter.h"

#include "kernel/branwick/Saver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <memory>

namespace qel {
namespace io {
namespace scene {

Exporter *Exporter::mp_This = nullptr;

// The instance is made on first use; after destroyInstance() the next call makes a new one with an
// empty table.
Exporter *Exporter::getInstance()
{
    if (!mp_This)
        mp_This = new Exporter();
    return mp_This;
}

void Exporter::destroyInstance()
{
    delete mp_This;
    mp_This = nullptr;
}

Exporter::~Exporter()
{
    unloadPlugins();
}

bool Exporter::registerSaver(SaverCreator creator, const QString &format, const QString &description)
{
    // Keys are upper case, so "ply" and "PLY" are one format. The first registration wins, and a
    // later one returns false without changing the table.
    const QString key = format.toUpper();
    if (!creator || key.isEmpty() || m_Creators.count(key))
        return false;
    m_Creators[key] = creator;
    // The description may live in the plug-in's constant data; keep a copy that survives
    // unloading it.
    m_Descriptions[QString(key.unicode(), key.size())] = QString(description.unicode(), description.size());
    return true;
}

// Gives null for an unknown format. Otherwise the caller owns the new writer, as saveMesh() does
// with its unique_ptr.
Saver *Exporter::getSaver(const QString &format) const
{
    const auto it = m_Creators.find(format.toUpper());
    return it == m_Creators.end() ? nullptr : it->second();
}

bool Exporter::saveMesh(const QString &fileName, qel::scene::CMeshO *mesh, const QString &format,
                        QString *error) const
{
    // An empty format falls back to the text after the last dot: "part.v2.stl" gives "stl". A name
    // without a suffix gives an empty format, which registerSaver() never accepts, so the lookup
    // fails.
    const QString chosen = format.isEmpty() ? QFileInfo(fileName).suffix() : format;
    std::unique_ptr<Saver> saver(getSaver(chosen));
    if (!saver) {
        if (error)
            *error = QStringLiteral("There is no writer for the format '%1'").arg(chosen);
        return false;
    }
    if (!mesh) {
        if (error)
            *error = QStringLiteral("There is no mesh to write");
        return false;
    }
    saver->setFileName(fileName);
    saver->setMesh(mesh);
    if (!saver->save()) {
        if (error)
            *error = QStringLiteral("Could not write '%1'").arg(fileName);
        return false;
    }
    return true;
}

int Exporter::loadPlugins(const QString &directory)
{
    // Starting from an empty table lets a repeated call register the same formats again instead of
    // having them refused as duplicates.
    unloadPlugins();
    const QString folder = directory.isEmpty()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/io/")
                               : directory;
    // Sorting by name makes the load order repeatable, which decides the winner when two plug-ins
    // register one format.
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        // Skipping symbolic links keeps a library from being loaded again through a link beside
        // it.
        if (entry.isSymLink() || entry.baseName().isEmpty() || !QLibrary::isLibrary(entry.absoluteFilePath()))
            continue;
        auto *library = new QLibrary(entry.absoluteFilePath());
        if (!library->load()) {
            qWarning("Couldn't load io plugin: '%s' - %s", qPrintable(entry.baseName()),
                     qPrintable(library->errorString()));
            delete library;
            continue;
        }
        using RegisterFunction = bool (*)();
        // The lookup is by plain symbol name, so a plug-in has to export this function with C
        // linkage.
        const auto doRegisterSaver = reinterpret_cast<RegisterFunction>(library->resolve("doRegisterSaver"));
        if (!doRegisterSaver) {
            delete library; // a reader or another library: leave it mapped
            continue;
        }
        if (!doRegisterSaver()) {
            library->unload();
            delete library;
            continue;
        }
        m_Libraries.append(library);
    }
    return m_Libraries.size();
}

// Writers obtained from a plug-in must be deleted before this runs, since their code can go away
// with the library.
void Exporter::unloadPlugins()
{
    // The creators live in the libraries.
    m_Creators.clear();
    m_Descriptions.clear();
    for (QLibrary *library : m_Libraries) {
        library->unload();
        delete library;
    }
    m_Libraries.clear();
}

QStringList Exporter::getLoadedPlugins() const
{
    QStringList names;
    for (const QLibrary *library : m_Libraries)
        names << QFileInfo(library->fileName()).fileName();
    return names;
}

} // namespace scene
} // namespace io
} // namespace qel
