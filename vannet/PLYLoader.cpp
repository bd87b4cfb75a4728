#include "vannet/PLYLoader.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/mesh/MeshIOMask.h"
#include "vannet/MeshFromPly.h"
#include "vannet/ply/PlyReader.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QtGlobal>
#include <exception>
#include <utility>

namespace qel {
namespace io {
namespace scene {
namespace ply {

bool PLYLoader::checkMemory(QString fileName)
{
    const QString text = tr("Checking needed memory");
    emit progressChanged(0, text);
    qel::io::ply::PlyReader reader;
    qel::io::ply::PlyHeader header;
    if (!reader.readHeader(fileName, header)) {
        m_ErrorString = reader.errorString();
        qWarning("File %s could not open for reading (Error: %d): %s", fileName.toLocal8Bit().constData(),
                 int(reader.status()), reader.errorString().toLocal8Bit().constData());
        return false;
    }
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    for (const qel::io::ply::PlyElement &element : header.elements) {
        if (element.name == "vertex")
            vertices += element.count;
        else if (element.name == "face" && element.count > 0)
            faces += element.count;
    }
    emit progressChanged(50, text);
    constexpr std::uint64_t Limit = 0xffffffffu;
    if (vertices > Limit || faces > Limit)
        return false; // more than a mesh can index, let alone hold
    return qel::scene::SceneVCGModel::checkForMemory(unsigned(vertices), unsigned(faces));
}

bool PLYLoader::importProgress(int position, const char *text)
{
    emit progressChanged(int(float(position) * 0.75f), QString::fromLatin1(text));
    return !m_Abort;
}

bool PLYLoader::load()
{
    mp_Mesh = new qel::scene::MeshModel();
    try {
        qel::io::ply::PlyMeshData data;
        // Files in the common layout go straight into the mesh, without the codec's arrays.
        MeshPlySink sink(mp_Mesh->m_LoadedMesh);
        {
            qel::io::ply::PlyReader reader;
            reader.setProgressCallback(
                [this](int position, const char *text) { return importProgress(position, text); });
            if (!reader.read(m_FileName, data, &sink)) {
                m_ErrorString = reader.errorString();
                qWarning("loading failed with message: %s", reader.errorString().toLocal8Bit().constData());
                delete mp_Mesh;
                mp_Mesh = nullptr;
                return false;
            }
        }
        using Mask = qel::scene::io::Mask;
        int mask = data.mask;
        // Per-corner colours are shown as face colours.
        if (mask & Mask::IOM_WEDGCOLOR)
            mask |= Mask::IOM_FACECOLOR;
        dumpMask(mask);
        mp_Mesh->Enable(mask);
        // The adjacency components are switched on by the topology step of the clean-up,
        // after compaction: switched on here they would be grown with every face and then
        // compacted for nothing.
        if (!sink.filled())
            fillMesh(mp_Mesh->m_LoadedMesh, std::move(data));

        processMesh(mask);
        mp_Mesh->m_Loading = false;
        return true;
    } catch (const std::exception &e) {
        m_ErrorString = QString::fromLocal8Bit(e.what());
        qCritical("Error while loading PLY-File: %s", e.what());
    } catch (...) {
        m_ErrorString = tr("an unexpected error");
        qCritical("Error while loading PLY-File!");
    }
    delete mp_Mesh;
    mp_Mesh = nullptr;
    return false;
}

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
