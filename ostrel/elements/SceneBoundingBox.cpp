/*
 * Keeps an editable box whose eight corners are mirrored by drag handles, held both as children
 * and in an array of their own. Control runs both ways: a new transform for the element rebuilds
 * the box and then places the handles, while a new transform for a handle goes through moveCorner
 * to the box. Corners are kept in the parent's coordinates, which is why drawing first undoes the
 * element's own transform.
 */
#include "ostrel/elements/SceneBoundingBox.h"

#include "ostrel/scene/SceneElementFactory.h"

#include <QObject>

#include <GL/gl.h>

namespace qel {
namespace scene {

namespace {

SceneElement::Matrix translationMatrix(const SceneElement::Vector4 &point)
{
    return SceneElement::Matrix::translation(point[0], point[1], point[2]);
}

} // namespace

const QString SceneBoundingBox::TypeName = QStringLiteral("BoundingBox");

namespace {
const SceneElementFactory::Register registration(SceneBoundingBox::TypeName, &SceneBoundingBox::createElement);
}
const QString SceneBoundingBox::Dragger::TypeName = QStringLiteral("SceneBoundingBox::Dragger");

// The base class is built before mp_Owner is set, so the start position comes from the parameter.
// The owner's m_Box must exist by then.
SceneBoundingBox::Dragger::Dragger(SceneBoundingBox *owner, int index)
    : SceneDragHandle(QObject::tr("BoundingBoxDragger"), owner, translationMatrix(owner->m_Box.getCorner(index))),
      mp_Owner(owner), m_Index(index)
{
}

SceneBoundingBox::Dragger::~Dragger() = default;

void SceneBoundingBox::Dragger::setFutureTransform(const Matrix &delta)
{
    // The base call comes first because the position below is read from m_FutureTransform.
    // Elements 12 to 14 are its translation.
    SceneElement::setFutureTransform(delta);
    if (!mp_Owner)
        return;
    // The corner takes the handle's new position, so box and handle never drift apart.
    const Vector4 position(m_FutureTransform[12], m_FutureTransform[13], m_FutureTransform[14], 1.0);
    mp_Owner->moveCorner(m_Index, position);
    mp_Owner->m_Box.dump();
}

SceneBoundingBox::SceneBoundingBox() : SceneElement(QObject::tr("BoundingBox")), m_Box(Edge)
{
    // A tool of the moment: fixed in the tree, never saved.
    m_ViewOrientationEnabled = false;
    m_Reparentable = false;
    m_Manipulator = true;
    for (int i = 0; i < Box::CornerCount; ++i) {
        mp_Draggers[i] = new Dragger(this, i);
        m_Childs.push_back(Handle(mp_Draggers[i].get()));
    }
}

SceneBoundingBox::~SceneBoundingBox()
{
    // The handles are only reachable through this box; they go with it.
    for (const auto &dragger : mp_Draggers)
        if (dragger) {
            // A handle still held elsewhere can outlive the box. With its owner set to null, a
            // later setFutureTransform on it stops before it reaches the box.
            dragger->mp_Owner = nullptr;
            dragger->detachFromOwner();
        }
    m_Childs.clear();
}

SceneElement *SceneBoundingBox::createElement()
{
    return new SceneBoundingBox();
}

void SceneBoundingBox::drawGL()
{
    if (m_Box.getCenter()[3] == 0.0)
        return;
    glMultMatrixd(m_Transform.getInverse().data());
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(0.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    // The strip draws nine of the twelve edges, and the three pairs further down add 1-7, 2-4 and
    // 3-5.
    for (int corner : {0, 1, 2, 3, 0, 6, 7, 4, 5, 6})
        glVertex3dv(m_Box.getCorner(corner).data());
    glEnd();
    glBegin(GL_LINES);
    for (int corner : {1, 7, 2, 4, 3, 5})
        glVertex3dv(m_Box.getCorner(corner).data());
    glEnd();
}

void SceneBoundingBox::setFutureTransform(const Matrix &delta)
{
    SceneElement::setFutureTransform(delta);
    // Starts from a fresh cube of side Edge under the whole future transform, not from the present
    // corners moved by delta. The handles follow afterwards, since they read the new corners.
    m_Box = Box(Edge).transformed(m_FutureTransform);
    placeDraggers();
}

void SceneBoundingBox::placeDraggers()
{
    for (int i = 0; i < Box::CornerCount; ++i)
        if (mp_Draggers[i])
            mp_Draggers[i]->setTransformMatrix(translationMatrix(m_Box.getCorner(i)));
}

// Works in a frame along the box's edges, with the old centre as origin, so that corners sharing a
// face also share a coordinate even when the box is turned. The results are turned back and
// shifted by the same old centre at the end.
void SceneBoundingBox::moveCorner(int index, const Vector4 &point)
{
    if (index < 0 || index >= Box::CornerCount)
        return;
    const Vector4 center = m_Box.getCenter();
    // Vector sums, differences and scalings come out flushed already.
    Vector4 axes[3] = {m_Box.getCorner(7) - m_Box.getCorner(4), m_Box.getCorner(5) - m_Box.getCorner(4),
                       m_Box.getCorner(2) - m_Box.getCorner(4)};
    Matrix rotation = Matrix::identity();
    // The axes run from corner 4 to its neighbours 7, 5 and 2, which makes corner 4 the low end
    // and corner 0 the high end of all three.
    for (int column = 0; column < 3; ++column) {
        axes[column].normalize();
        rotation.setColumn(column, axes[column]);
    }
    rotation(3, 3) = 1.0;
    const Matrix inverse = rotation.getInverse();

    Vector4 corners[Box::CornerCount];
    for (int i = 0; i < Box::CornerCount; ++i)
        corners[i] = inverse * (m_Box.getCorner(i) - center);
    const Vector4 p = inverse * (point - center);

    corners[index] = p;
    // Corner 6 shares x and y with corner 0, corner 1 shares x and z, and corner 3 shares y and z.
    // Corners 7, 5 and 2 share only x, y and z in turn, and corner 4 stays put.
    if (index == 0) {
        corners[6][0] = p[0];
        corners[6][1] = p[1];
        corners[7][0] = p[0];
        corners[1][0] = p[0];
        corners[1][2] = p[2];
        corners[3][1] = p[1];
        corners[3][2] = p[2];
        corners[5][1] = p[1];
        corners[2][2] = p[2];
    }

    // With corners at 25 and -25 on each axis, moving corner 0 to (35, 25, 25) leaves corner 4 at
    // (-25, -25, -25). That gives a centre of (5, 0, 0) and a size of (60, 50, 50). A corner
    // dragged past its opposite makes that size component negative.
    const int opposite = (index + 4) % Box::CornerCount;
    const Vector4 frameCenter = (corners[index] + corners[opposite]) * 0.5;
    const Vector4 size = corners[index] - corners[opposite];

    for (int i = 0; i < Box::CornerCount; ++i)
        m_Box.setCorner(i, rotation * corners[i] + center);
    m_Box.setCenter(rotation * frameCenter + center);
    m_Box.setSize(size);
}

} // namespace scene
} // namespace qel
