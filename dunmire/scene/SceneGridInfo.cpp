/*
 * Draws two markers, one at a held element's centre and one at a stored point, to compare the two
 * by eye. The setters announce a change only when the value really differs, and drawGL() reads
 * both values afresh.
 */
#include "dunmire/scene/SceneGridInfo.h"

#include "dunmire/scene/MarkerDrawing.h"

#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace indentation {

const QString SceneGridInfo::TypeName = QStringLiteral("SceneGridInfo");

namespace {
// Has to follow the definition of TypeName, which it reads during static initialisation.
const SceneElementFactory::Register registration(SceneGridInfo::TypeName, &SceneGridInfo::createElement);
/// The info markers' texture, made by the first initializeGL of an info element.
unsigned int s_InfoTexture = 0;
} // namespace

SceneGridInfo::SceneGridInfo(const QString &name) : SceneElement(name)
{
    m_Focusable = false;
    m_Internal = true;
    m_ViewOrientationEnabled = false;
    m_Transformable = false;
    m_Reparentable = false;
    m_HasBoundingBox = false;
    m_Intersectable = false;
    m_Serializable = false;
}

SceneGridInfo::~SceneGridInfo() = default;

SceneElement *SceneGridInfo::createElement()
{
    return new SceneGridInfo(QString());
}

void SceneGridInfo::setElement(SceneElement *element)
{
    // Setting the same element again announces nothing, which spares a needless change notice.
    if (element == m_Element.get())
        return;
    m_Element = Handle(element);
    setChanged(PROPERTY);
}

void SceneGridInfo::setCenter(const Vector4 &point)
{
    bool same = true;
    // All four components are compared exactly, without tolerance: a change of 0.001 in one of
    // them already counts as a new point.
    for (int i = 0; i < 4; ++i)
        same = same && point[i] == m_Point[i];
    if (same)
        return;
    m_Point = point;
    setChanged(PROPERTY);
}

void SceneGridInfo::initializeGL()
{
    makeMarkerTexture(&s_InfoTexture);
}

void SceneGridInfo::drawGL()
{
    if (!m_Element)
        return;
    const MarkerState state(makeMarkerTexture(&s_InfoTexture));
    const auto facing = facingMatrix();
    // The centre is asked for at every draw, so the yellow marker follows the element without
    // another setElement() call.
    const Vector4 centre = m_Element->getCenter();
    glColor3f(0.7f, 0.7f, 0.0f);
    drawMarker(float(centre[0]), float(centre[1]), float(centre[2]), facing, 2.0);
    glColor3f(0.7f, 0.0f, 0.7f);
    // Drawn second and without a depth test, so magenta covers yellow where the two points
    // coincide.
    drawMarker(float(m_Point[0]), float(m_Point[1]), float(m_Point[2]), facing, 2.0);
}

} // namespace indentation
} // namespace scene
} // namespace qel
