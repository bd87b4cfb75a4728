// A mesh project entry from arbitrary bytes: the header and the records are checked
// against the bytes that are there before anything is allocated; a failed read leaves
// the target mesh as it was.
#include "fuzz/FuzzSupport.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/MeshEntry.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    using qel::scene::MeshEntry;
    MeshEntry::Header header;
    if (!MeshEntry::readHeader(buffer, header))
        return 0;
    qel::scene::CMeshO mesh;
    if (!MeshEntry::readBody(buffer, header, mesh) && (mesh.vn != 0 || mesh.fn != 0))
        fuzz::broken(QStringLiteral("a failed read changed the mesh"));
    return 0;
}
