#pragma once

#include "kernel/branwick/BranwickExport.h"

#include <QObject>
#include <QString>
#include <atomic>

namespace qel {
namespace scene {
class CMeshO;
}

namespace io {
namespace scene {

/// Base of the writers that plug-ins register with the Exporter. The exporter fills the
/// target file name and the mesh, then calls save(); one writer writes one file.
class BRANWICK_EXPORT Saver : public QObject
{
    Q_OBJECT

public:
    Saver();
    ~Saver() override;

    /// Writes mp_Mesh to m_FileName; true when the file was written completely.
    virtual bool save() = 0;

    void setFileName(const QString &fileName) { m_FileName = fileName; }
    const QString &getFileName() const { return m_FileName; }
    void setMesh(qel::scene::CMeshO *mesh) { mp_Mesh = mesh; }
    qel::scene::CMeshO *getMesh() const { return mp_Mesh; }
    bool isAborted() const { return m_Abort; }

public slots:
    /// Asks a running write to stop; writers that cannot stop halfway ignore it.
    virtual void abortLoading();

protected:
    QString m_FileName;
    qel::scene::CMeshO *mp_Mesh = nullptr;
    std::atomic<bool> m_Abort{false};
};

} // namespace scene
} // namespace io
} // namespace qel
