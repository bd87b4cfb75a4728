#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QByteArray>
#include <QString>

namespace qel {
namespace scene {
class Scene;
}
namespace trajectory {

/// The "trajectorypath" savepoint block: the collision path's points and the triangle
/// path's triangles with the names of the elements the two paths hang from.
struct MENRITH_EXPORT TrajectoryPathBlock
{
    QString pathParent;
    QString trianglePathParent;
    qel::scene::SceneElement::HandleList points;
    qel::scene::SceneElement::HandleList triangles;

    /// The block of the scene's paths; empty when it holds no point and no triangle.
    static QByteArray write(qel::scene::Scene &scene);
    /// Reads a block (which may come from a project file: checked, never trusted) into
    /// new, unattached elements. False with a message naming the place when the XML is
    /// broken or an element refuses its entry; out is then left empty.
    static bool read(const QByteArray &block, qel::scene::Scene *scene, TrajectoryPathBlock &out, QString *error);
};

} // namespace trajectory
} // namespace qel
