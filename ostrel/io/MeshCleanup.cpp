/*
 * Turns a freshly read mesh into a compact, centred one with normals, bounding box and adjacency,
 * reporting each step to the log and to the progress callback. The order matters: removal only
 * marks elements, compaction then settles the indices, and the later steps work on the final
 * arrays. Percentages start at 80 because the reader uses the range below.
 */
#include "ostrel/io/MeshCleanup.h"

#include "kernel/util/Logger.h"
#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/MeshIOMask.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshPosition.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QLocale>

namespace qel {
namespace io {
namespace scene {

namespace {

const char *const Category = "Importer";

void note(const QString &text)
{
    // Each entry carries this helper's line number, so only the text tells the steps apart.
    qel::log::Logger::log(qel::log::Notice, __FILE__, __LINE__, "MeshCleanup::run", Category, text);
}

QString shortest(double value)
{
    // Gives the fewest digits that read back as the same double, so 0.1 appears as "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

qel::scene::Point3d MeshCleanup::run(qel::scene::CMeshO &m, int ioMask, const Progress &progress)
{
    namespace mesh = qel::scene::mesh;
    auto step = [&](int percent, const char *text) {
        // An empty callback is allowed; the pipeline then runs without reporting.
        if (progress)
            progress(percent, text);
    };

    note(QStringLiteral("# Vertices: %1, # Faces: %2, # Triangles: %3").arg(m.vn).arg(m.fn).arg(m.fn));

    step(80, "Cleaning Mesh");
    const int duplicates = mesh::removeDuplicateVertices(m, true);
    // Runs after the merge, because faces that collapse there can leave vertices without a face.
    const int unreferenced = mesh::removeUnreferencedVertices(m);
    note(QStringLiteral("Removed %1 duplicate and %2 unreferenced vertices").arg(duplicates).arg(unreferenced));

    step(83, "Removing deleted vertices");
    // Compaction only where something was dropped: its old-to-new table alone would
    // otherwise allocate and touch eight bytes per element for nothing.
    if (m.vn != int(m.vert.size()))
        mesh::compactVertices(m);
    note(QStringLiteral("# Vertices after cleaning: %1/%2").arg(m.vert.size()).arg(m.vn));

    step(84, "Removing deleted faces");
    if (m.fn != int(m.face.size()))
        mesh::compactFaces(m);
    note(QStringLiteral("# Faces after cleaning: %1/%2").arg(m.face.size()).arg(m.fn));

    step(85, "Updating Normals");
    note(QStringLiteral("Updating Normals"));
    // Vertex normals from the file stay as they are and only face normals are computed; otherwise
    // both kinds are. The later move doesn't affect them, since a translation keeps directions.
    if (ioMask & qel::scene::io::Mask::IOM_VERTNORMAL)
        mesh::updateFaceNormalsNormalized(m);
    else
        mesh::updateVertexNormalsNormalizedFaceNormalized(m);

    step(90, "Updating Bounding Box");
    note(QStringLiteral("Updating Bounding Box"));
    mesh::updateBoundingBox(m);
    const qel::scene::Point3d extent = m.bbox.Dim();
    note(QStringLiteral("Bounding Box (%1 x %2 x %3)").arg(shortest(extent[0]), shortest(extent[1]), shortest(extent[2])));
    // Must be taken before the box is moved below. A box from 10 to 30 in x has its centre at 20;
    // afterwards it spans -10 to 10, and 20 is what the caller gets back.
    const qel::scene::Point3d centre = m.bbox.Center();

    step(93, "Updating Topology");
    note(QStringLiteral("Updating Topology"));
    mesh::updateTopology(m);

    step(95, "Moving to center");
    note(QStringLiteral("Moving to center (%1, %2, %3)").arg(centre[0]).arg(centre[1]).arg(centre[2]));
    mesh::translatePositions(m, qel::scene::Point3d(-centre[0], -centre[1], -centre[2]));

    step(97, "Moving Bounding Box");
    note(QStringLiteral("Moving Bounding Box (%1, %2, %3)").arg(centre[0]).arg(centre[1]).arg(centre[2]));
    // Shifting the box by the same vector as the vertices spares a second pass over them.
    m.bbox.Translate(qel::scene::Point3d(-centre[0], -centre[1], -centre[2]));

    step(100, "Init. and uploading to graphics");
    return centre;
}

} // namespace scene
} // namespace io
} // namespace qel
