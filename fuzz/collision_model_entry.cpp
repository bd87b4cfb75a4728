// A collision model entry ("collision/<entry>.qelcollision", every version) from arbitrary
// bytes, for a mesh of 8 faces and 6 vertices: counts are checked against the bytes that
// are there before anything is allocated, an accepted entry holds only indices inside the
// mesh and finite distances and writes back to bytes that read to the same record, and a
// refused one leaves the caller's record as it was.
#include "fuzz/FuzzSupport.h"
#include "kestovar/io/CollisionEntries.h"

#include <cmath>

using namespace qel::collision::entries;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    constexpr qint64 Faces = 8, Vertices = 6;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    ModelEntry entry;
    entry.version = -1;
    if (!readModelEntry(bytes, Faces, Vertices, &entry, nullptr)) {
        if (entry.version != -1)
            fuzz::broken(QStringLiteral("a refused entry changed the record"));
        return 0;
    }
    for (const auto &step : entry.steps)
        for (const GroupRecord &group : step) {
            for (qint32 face : group.faces)
                if (face < 0 || face >= Faces)
                    fuzz::broken(QStringLiteral("face index %1 accepted").arg(face));
            for (const auto &distance : group.distances)
                if (distance.first < 0 || distance.first >= Vertices || !std::isfinite(distance.second))
                    fuzz::broken(QStringLiteral("distance of vertex %1 accepted").arg(distance.first));
        }
    const QByteArray written = writeModelEntry(entry);
    ModelEntry again;
    if (!readModelEntry(written, Faces, Vertices, &again, nullptr) || writeModelEntry(again) != written)
        fuzz::broken(QStringLiteral("an accepted entry does not read back"));
    return 0;
}
