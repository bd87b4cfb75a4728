#pragma once

#include "kernel/branwick/BranwickExport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>

class QLibrary;

namespace qel {
namespace scene {
class CMeshO;
}

namespace io {
namespace scene {

class Saver;

/// Registry of mesh writers. Writer plug-ins in the io plug-in folder export
/// `bool doRegisterSaver()`, which registers their formats here through registerSaver and
/// answers whether the plug-in is to stay loaded.
class BRANWICK_EXPORT Exporter
{
public:
    using SaverCreator = Saver *(*)();

    static Exporter *getInstance();
    /// Unloads the plug-ins and destroys the instance; the next getInstance makes a new one.
    static void destroyInstance();

    /// Registers a writer for a format (case does not matter). False when the format is
    /// already taken; the first registration stays.
    bool registerSaver(SaverCreator creator, const QString &format, const QString &description);
    /// A new writer for the format, owned by the caller, or null.
    Saver *getSaver(const QString &format) const;
    /// Upper-case format -> description of every registered writer.
    const std::map<QString, QString> &getSavableFiles() const { return m_Descriptions; }

    /// Writes the mesh with the writer of the format, or of the file's suffix when the
    /// format is empty. False, with the reason in `error`, when no writer fits or the
    /// writer fails.
    bool saveMesh(const QString &fileName, qel::scene::CMeshO *mesh, const QString &format = QString(),
                  QString *error = nullptr) const;

    /// Loads every writer plug-in of the folder (the program's folder + "/plugins/io/" when
    /// empty); libraries without doRegisterSaver are left alone. Returns how many stayed.
    int loadPlugins(const QString &directory = QString());
    void unloadPlugins();
    /// File names of the plug-ins loaded now.
    QStringList getLoadedPlugins() const;

private:
    Exporter() = default;
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    static Exporter *mp_This;
    std::map<QString, SaverCreator> m_Creators;
    std::map<QString, QString> m_Descriptions;
    QList<QLibrary *> m_Libraries;
};

} // namespace scene
} // namespace io
} // namespace qel
