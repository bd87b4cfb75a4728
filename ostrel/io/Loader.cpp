/*
 * Wraps a plug-in's load(): loadMesh resets the error text, runs it and returns the mesh, while
 * processMesh, called from load(), cleans the mesh and records its former centre.
 */
#include "ostrel/io/Loader.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/io/MeshCleanup.h"

namespace qel {
namespace io {
namespace scene {

Loader::Loader() = default;

Loader::~Loader() = default;

qel::scene::MeshModel *Loader::loadMesh(QString fileName)
{
    m_FileName = fileName;
    m_ErrorString.clear();
    if (!load()) {
        // On failure load() has already deleted the model, so the pointer must not survive.
        mp_Mesh = nullptr;
        return nullptr;
    }
    // The mesh now belongs to the caller.
    return mp_Mesh;
}

void Loader::abortLoading()
{
    m_Abort = true;
}

void Loader::processMesh(int mask)
{
    if (!mp_Mesh)
        return;
    const qel::scene::Point3d centre =
        MeshCleanup::run(mp_Mesh->m_LoadedMesh, mask, [this](int percent, const char *text) {
            emit progressChanged(percent, tr(text));
        });
    m_PreSetCenter = qel::math::Vector<float, 3>(float(centre[0]), float(centre[1]), float(centre[2]));
}

void Loader::dumpMask(int)
{
}

} // namespace scene
} // namespace io
} // namespace qel
