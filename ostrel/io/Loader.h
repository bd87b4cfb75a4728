#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/math/Vector.h"

#include <QObject>
#include <QString>
#include <atomic>

namespace qel {
namespace scene {
class MeshModel;
}

namespace io {
namespace scene {

/// Base of the loaders that reader plug-ins register with the Importer. One loader reads
/// one file: the caller creates it through Importer::getLoader, may ask checkMemory, then
/// calls loadMesh, takes the mesh and deletes the loader.
///
/// A plug-in's load() creates a MeshModel, stores it in mp_Mesh at once, reads the file
/// into it while emitting progressChanged below 80 percent and polling m_Abort, deletes
/// the model and returns false on failure, and on success calls processMesh with the io
/// mask of what the file held.
class OSTREL_EXPORT Loader : public QObject
{
    Q_OBJECT

public:
    Loader();
    ~Loader() override;

    /// Reads the file; the returned mesh belongs to the caller. Null on failure.
    qel::scene::MeshModel *loadMesh(QString fileName);
    /// Where the mesh's box centre lay in the file; valid after a successful loadMesh.
    qel::math::Vector<float, 3> getPreSetCenter() const { return m_PreSetCenter; }
    /// Why the last checkMemory or loadMesh failed, in the reader's words; empty when
    /// the plug-in gave no reason.
    QString errorString() const { return m_ErrorString; }

    /// True when the mesh in the file is expected to fit into memory.
    virtual bool checkMemory(QString fileName) = 0;
    /// Reads m_FileName into a new mesh (see the class comment).
    virtual bool load() = 0;

public slots:
    /// May be called from another thread while the loader reads.
    virtual void abortLoading();

signals:
    void progressChanged(int percent, QString text);

protected:
    /// The clean-up pipeline over mp_Mesh; `mask` says what the file held.
    virtual void processMesh(int mask);
    /// A hook for looking at what a file held; does nothing.
    void dumpMask(int mask);

    QString m_FileName;
    /// Set by the plug-in when reading fails.
    QString m_ErrorString;
    qel::scene::MeshModel *mp_Mesh = nullptr;
    std::atomic<bool> m_Abort{false};
    qel::math::Vector<float, 3> m_PreSetCenter;
};

} // namespace scene
} // namespace io
} // namespace qel
