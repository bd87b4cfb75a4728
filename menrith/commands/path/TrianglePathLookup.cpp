/*
 * Finds the scene's triangle path and writes stored corners as a script line in user lengths;
 * factor gives the divisor that line takes as f.
 */
#include "menrith/commands/path/TrianglePathLookup.h"

#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/Flush.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/scene/Scene.h"

#include <typeinfo>

namespace qel {
namespace commands {
namespace trajectory {
namespace trianglepath {

using qel::scene::SceneElement;

SceneElement::Handle find(const qel::scene::Scene &scene)
{
    // The null test comes first because typeid dereferences the handle.
    for (const SceneElement::Handle &element : scene.getElementList())
        if (element && typeid(*element) == typeid(qel::scene::trajectory::SceneTrianglePath))
            return element;
    return SceneElement::Handle();
}

double factor(const qel::scene::Scene &scene)
{
    return scene.getGlobalScalingFactor() / scene.getMeasuring();
}

QString line(const qel::math::Matrix<double, 4, 3> &corners, double f, const QString &element)
{
    QStringList arguments;
    // Column by column, so the order is x1, y1, z1, x2 and so on. With f = 0.02 a stored 0.05 is
    // written as 2.5; f must not be 0.
    for (int corner = 0; corner < 3; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            arguments << QString::number(qel::math::flushed(corners(axis, corner) / f), 'g', 6);
    arguments << qel::main::ScriptLine::quote(element);
    return qel::main::ScriptLine::join(QStringLiteral("addscenetriangle"), arguments);
}

} // namespace trianglepath
} // namespace trajectory
} // namespace commands
} // namespace qel
