/*
 * Saves in two steps: plyFromMesh copies the mesh into plain arrays, then the PLY writer puts
 * these into the file named by m_FileName. A missing mesh, a writer error and an exception from
 * either step are all logged and end in false, so no exception leaves save.
 */
#include "lisket/PLYSaver.h"

#include "lisket/PlyFromMesh.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/MeshIOMask.h"
#include "vannet/ply/PlyWriter.h"

#include <QtGlobal>
#include <exception>

namespace qel {
namespace io {
namespace scene {
namespace ply {

bool PLYSaver::save()
{
    try {
        if (!mp_Mesh) {
            qWarning("saving failed with message: %s", "there is no mesh to save");
            return false;
        }
        using Mask = qel::scene::io::Mask;
        int mask = Mask::IOM_VERTCOLOR;
        if (mp_Mesh->hasFaceColor())
            mask |= Mask::IOM_FACECOLOR;

        // The same face colour bit controls the copy here and the writer option below, so the two
        // agree on whether colours are present.
        const qel::io::ply::PlyMeshData data = plyFromMesh(*mp_Mesh, mask & Mask::IOM_FACECOLOR);
        qel::io::ply::PlyWriter::Options options;
        options.format = qel::io::ply::PlyFormat::BinaryLittleEndian;
        options.vertexColors = true;
        options.faceColors = mask & Mask::IOM_FACECOLOR;
        options.comments = {"VCGLIB generated"};
        qel::io::ply::PlyWriter writer;
        if (!writer.write(m_FileName, data, options)) {
            qWarning("saving failed with message: %s", qPrintable(writer.errorString()));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        qCritical("Error while saving PLY-File: %s", e.what());
    } catch (...) {
        qCritical("Error while saving PLY-File!");
    }
    return false;
}

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
