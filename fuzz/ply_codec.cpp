// The PLY codec on arbitrary bytes: any outcome is fine but a crash, a hang or an
// allocation the file sizes at will. A successful read keeps every index below the vertex
// count and every optional array either empty or exactly one record per element (per
// triangle, or per corner of each triangle).
#include "fuzz/FuzzSupport.h"
#include "vannet/ply/PlyReader.h"

namespace {
void checkSize(std::size_t size, std::size_t records, std::size_t perRecord, const char *what)
{
    if (size != 0 && size != records * perRecord)
        fuzz::broken(QStringLiteral("%1: %2 values for %3 records").arg(what).arg(size).arg(records));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    qel::io::ply::PlyReader reader;
    qel::io::ply::PlyMeshData mesh;
    if (!reader.readBuffer(reinterpret_cast<const char *>(data), size, QStringLiteral("fuzz.ply"), mesh))
        return 0;
    for (const auto index : mesh.faces)
        if (index >= mesh.vertexCount())
            fuzz::broken(QStringLiteral("face index %1 beyond %2 vertices").arg(index).arg(mesh.vertexCount()));
    checkSize(mesh.faces.size(), mesh.faceCount(), 3, "faces");
    checkSize(mesh.normals.size(), mesh.vertexCount(), 3, "normals");
    checkSize(mesh.vertexColors.size(), mesh.vertexCount(), 4, "vertex colours");
    checkSize(mesh.vertexQuality.size(), mesh.vertexCount(), 1, "vertex quality");
    checkSize(mesh.faceColors.size(), mesh.faceCount(), 4, "face colours");
    checkSize(mesh.vertexFlags.size(), mesh.vertexCount(), 1, "vertex flags");
    checkSize(mesh.faceFlags.size(), mesh.faceCount(), 1, "face flags");
    checkSize(mesh.faceQuality.size(), mesh.faceCount(), 1, "face quality");
    checkSize(mesh.wedgeColors.size(), mesh.faceCount(), 12, "corner colours");
    checkSize(mesh.wedgeTexCoords.size(), mesh.faceCount(), 6, "corner texture coordinates");
    checkSize(mesh.wedgeTexIndex.size(), mesh.faceCount(), 1, "texture numbers");
    return 0;
}
