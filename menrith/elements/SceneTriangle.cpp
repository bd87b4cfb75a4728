/*
 * Keeps a triangle rigidly joined to the element that owns its path: moving the triangle moves
 * that element by the same motion, and the poses of mesh models are remembered so that focusing
 * the triangle puts them back. setPoints derives the local frame, from which scene and measured
 * points are later computed; checkConstraints compares the measured points with those of the
 * path's first triangle and sets the flag that picks the drawing colour. Scene events feed the
 * pose map, so the listener link is cut before the triangle goes. Loading checks a block
 * completely before storing it.
 */
#include "menrith/elements/SceneTriangle.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/math/Plane.h"
#include "kernel/util/Exception.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/geometry/JointConstraints.h"
#include "menrith/geometry/RotationHelpers.h"
#include "menrith/io/XMLTools.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SceneEvents.h"

#include <QColor>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <GL/gl.h>
#include <cmath>

namespace qel {
namespace scene {
namespace trajectory {

const QString SceneTriangle::TypeName = QStringLiteral("SceneTriangle");

namespace {
const SceneElementFactory::Register registration(SceneTriangle::TypeName, &SceneTriangle::createElement);
constexpr double Pi = 3.141592653589793;
namespace sev = qel::events::scene;

[[noreturn]] void refuse(const QString &what, const QXmlStreamReader *reader)
{
    QEL_THROW(QStringLiteral("Triangle: %1 (line %2)").arg(what).arg(reader->lineNumber()));
}

float finiteFloat(QXmlStreamReader *reader, const QStringRef &text, const QString &what)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    // Qt converts "nan" and "inf" with ok set, so the second test is needed to keep them out.
    if (!ok || !std::isfinite(value))
        refuse(QStringLiteral("%1 is not a finite number").arg(what), reader);
    return value;
}

void glColor(const QColor &c)
{
    glColor3f(float(c.redF()), float(c.greenF()), float(c.blueF()));
}

} // namespace

// mp_Self is a shared cell holding the address of this triangle. The triangle is its lasting
// owner, so weak references to the cell expire when the triangle is destroyed.
SceneTriangle::SceneTriangle(const QString &name) : SceneElement(name), mp_Self(std::make_shared<SceneTriangle *>(this))
{
    m_Serializable = true;
    m_Reparentable = false;
    m_OriginChangeable = true;
    m_LocalPoints.setZero();
    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(sev::SCENE_ELEMENT_TRANSFORM_STARTING, this, &SceneTriangle::transformStarting, this);
    // Elements are added, removed and focused on any thread, also while this one goes.
    manager->registerEventFunction(sev::SCENE_ELEMENT_ADDED, m_Listening.call(&SceneTriangle::elementAdded), this);
    manager->registerEventFunction(sev::SCENE_ELEMENT_REMOVED, m_Listening.call(&SceneTriangle::elementRemoved), this);
    manager->registerEventFunction(sev::SCENE_ELEMENT_FOCUSED, m_Listening.call(&SceneTriangle::elementFocused), this);
}

SceneTriangle::~SceneTriangle()
{
    // The link is cut first because other threads may be calling its handlers, and the map they
    // change is destroyed right after this body.
    m_Listening.cut();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

SceneElement *SceneTriangle::createElement()
{
    return new SceneTriangle();
}

SceneElement::Handle SceneTriangle::getBoundElement() const
{
    // Without a parent there is no bound element, and the mirrored moves below are skipped.
    if (!mp_Parent)
        return Handle();
    return mp_Parent->getParentSceneElement();
}

void SceneTriangle::setPoints(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3)
{
    const qel::math::Plane<double> plane(p1, p2, p3);
    Vector4 n = plane.getNormal();
    n[3] = 0.0;
    Vector4 c = (p1 + p2 + p3) / 3.0;
    // The local frame's z axis is the triangle's normal; its origin the centroid.
    const Vector4 z(0, 0, 1, 0);
    Matrix t = Matrix::identity();
    // Turning about z × n carries z onto the normal. The product vanishes when both are parallel:
    // n = (0, 0, 1) keeps the identity, while n = (0, 0, -1) needs a half turn, for which x serves
    // as the axis. The cosine is clamped because rounding can push it just past 1, where acos
    // returns NaN.
    const Vector4 axis = z.cross(n);
    if (axis.xyz().length() > 0.0)
        t = qel::trajectory::rotationCarrying(axis, std::acos(std::max(-1.0, std::min(1.0, n[2] / n.length()))));
    else if (n[2] < 0.0)
        t = qel::trajectory::rotationOf(Vector4(1, 0, 0, 0), Pi);
    t[12] = c[0];
    t[13] = c[1];
    t[14] = c[2];
    t[15] = c[3];
    const Matrix inverse = t.getInverse();
    const Vector4 points[3] = {p1, p2, p3};
    double radius = 0.0;
    for (int i = 0; i < 3; ++i) {
        m_LocalPoints.setColumn(i, inverse * points[i]);
        // The sphere is centred on the centroid. For (0,0,0), (3,0,0) and (0,3,0) the centroid is
        // (1,1,0), the largest distance is √5 ≈ 2.236 and the diameter becomes about 4.472.
        radius = std::max(radius, (points[i] - c).length());
    }
    m_BoundingSphereDiameter = 2.0 * radius;
    // This is the override below, so a triangle that already sits in a path takes its bound
    // element along.
    setTransformMatrix(t);
    setOriginPosition((p1 + p2) * 0.5);
    checkConstraints();
}

SceneTriangle::Points SceneTriangle::getTransformedPoints() const
{
    return (m_Transform * m_Origin) * m_LocalPoints;
}

void SceneTriangle::getMeasuredPoints(Vector4 &p1, Vector4 &p2, Vector4 &p3) const
{
    // Stays 1 without a scene or with a zero scaling factor, which avoids the division. With
    // measuring 10 and scaling 2 the factor is 5, and x = 1.5 is measured as 7.5.
    double factor = 1.0;
    if (qel::scene::GlobalScene::exists()) {
        const auto scene = qel::scene::GlobalScene::get();
        if (scene->getGlobalScalingFactor() != 0.0)
            factor = scene->getMeasuring() / scene->getGlobalScalingFactor();
    }
    const Points points = getTransformedPoints();
    p1 = points.getColumn(0) * factor;
    p2 = points.getColumn(1) * factor;
    p3 = points.getColumn(2) * factor;
}

void SceneTriangle::checkConstraints()
{
    auto *path = dynamic_cast<SceneTrianglePath *>(mp_Parent.get());
    if (!path || path->getChilds().empty())
        return;
    auto *first = dynamic_cast<SceneTriangle *>(path->getChilds().front().get());
    // The reference is not tested against itself and keeps the flag it has, as does a triangle
    // outside a path.
    if (!first || first == this)
        return;
    Vector4 r1, r2, r3, c1, c2, c3;
    first->getMeasuredPoints(r1, r2, r3);
    getMeasuredPoints(c1, c2, c3);
    const qel::util::VyrPointer<qel::trajectory::JointAxisTriangle> reference(new qel::trajectory::JointAxisTriangle(r1, r2, r3));
    const qel::trajectory::JointAxisTriangle candidate(c1, c2, c3);
    // The radii are in measured units, hence the measured points above. The apex limits are stored
    // in degrees and passed in radians: 90 becomes 90 / 180 * Pi ≈ 1.5708.
    const qel::trajectory::JointConstraints constraints(reference, path->getRadiusOne(), path->getRadiusTwo(),
                                                        path->getApexFrom() / 180.0 * Pi, path->getApexTo() / 180.0 * Pi);
    m_Valid = constraints.isAllowed(candidate);
}

void SceneTriangle::setElementMatrices(const ElementMatrices &matrices)
{
    m_ElementMatrices = matrices;
    // Poses given per element take the place of a single transform read from a file.
    mp_AssignedTransform.reset();
}

// Scales lengths only: the diameter, the local x, y, z and the translation column of the stored
// poses. Rotations and m_Transform are left alone, and h is set back to 1. With factor 2, a pose
// translated by (5, 0, 0) ends at (10, 0, 0) with the same orientation.
void SceneTriangle::rescale(double factor)
{
    m_BoundingSphereDiameter = qel::math::flushed(m_BoundingSphereDiameter * factor);
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 3; ++r)
            m_LocalPoints(r, i) = qel::math::flushed(m_LocalPoints(r, i) * factor);
        m_LocalPoints(3, i) = 1.0;
    }
    auto scaleTranslation = [factor](Matrix &m) {
        for (int r = 0; r < 3; ++r)
            m(r, 3) = qel::math::flushed(m(r, 3) * factor);
        m(3, 3) = 1.0;
    };
    if (mp_AssignedTransform)
        scaleTranslation(*mp_AssignedTransform);
    for (auto &entry : m_ElementMatrices)
        scaleTranslation(entry.second);
}

void SceneTriangle::setTransformMatrix(const Matrix &transform)
{
    const Handle bound = getBoundElement();
    if (bound && bound->isTransformable()) {
        const Matrix &tb = bound->transformMatrix();
        // With T the old and T' the new transform, the product below reduces to T' * T⁻¹ * tb, the
        // triangle's own motion applied to the bound element. Moving the triangle from x = 1 to x
        // = 4 takes an element at (0, 2, 0) to (3, 2, 0). It needs the old m_Transform, so the
        // base call has to come last.
        const Matrix p = m_Transform.getInverse() * tb;
        const Matrix d = m_Transform.getInverse() * transform;
        bound->setTransformMatrix(tb * p.getInverse() * d * p);
    }
    SceneElement::setTransformMatrix(transform);
}

void SceneTriangle::setFutureTransform(const Matrix &delta)
{
    SceneElement::setFutureTransform(delta);
    const Handle bound = getBoundElement();
    if (bound && bound->isTransformable()) {
        // The delta acts about the triangle's position, not the scene's origin. With the triangle
        // at (1, 0, 0), a half turn about z carries a bound element from (0, 0, 0) to (2, 0, 0).
        const Matrix c = Matrix::translation(m_Transform[12], m_Transform[13], m_Transform[14]);
        bound->setTransformMatrix(c * delta * c.getInverse() * bound->transformMatrix());
    }
}

void SceneTriangle::transformStart(bool createMemento)
{
    SceneElement::transformStart(createMemento);
    const Handle bound = getBoundElement();
    // Passes false whatever the caller asked for, so the bound element is not told to create a
    // memento of its own.
    if (bound && bound->isTransformable())
        bound->transformStart(false);
}

void SceneTriangle::transformFinished(SceneElement *initiator)
{
    SceneElement::transformFinished(initiator);
    const Handle bound = getBoundElement();
    // When the bound element itself started the move, finishing it again from here would send the
    // call back to where it came from.
    if (!bound || bound.get() == initiator || !bound->isTransformable())
        return;
    if (bound->getTypeName() == SceneVCGModel::TypeName) {
        // Assignment replaces the remembered pose, unlike the insert calls elsewhere, so the end
        // of a move started on the triangle updates what focusing restores.
        m_ElementMatrices[bound] = bound->transformMatrix();
    } else {
        for (const Handle &model : bound->findAllChildsOfType(SceneVCGModel::TypeName, true))
            m_ElementMatrices[model] = model->transformMatrix();
    }
    bound->transformFinish(mp_Parent.get());
}

void SceneTriangle::setChanged(CHANGECAUSE cause)
{
    const Handle bound = getBoundElement();
    if (bound && bound->isTransformable() && cause == PROPERTY)
        bound->triggerPropertyChange();
    SceneElement::setChanged(cause);
}

void SceneTriangle::transformStarting(qel::main::Event *)
{
    auto *path = dynamic_cast<SceneTrianglePath *>(mp_Parent.get());
    if (!path || path->getChilds().empty())
        return;
    // A moved candidate affects only its own result, but moving the reference changes what the
    // others are measured against, so then the whole path is checked again.
    if (path->getChilds().front().get() != this) {
        checkConstraints();
        return;
    }
    for (const Handle &child : path->getChilds())
        if (auto *triangle = dynamic_cast<SceneTriangle *>(child.get()))
            triangle->checkConstraints();
}

void SceneTriangle::elementAdded(qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (!element || element->getTypeName() != SceneVCGModel::TypeName || !qel::scene::GlobalScene::exists())
        return;
    // Only a triangle whose topmost ancestor is the global scene's root collects poses; one in a
    // detached tree ignores the event.
    const SceneElement *top = this;
    while (top->getParentSceneElement())
        top = top->getParentSceneElement().get();
    if (top != qel::scene::GlobalScene::get()->getRootNode().get())
        return;
    // insert keeps an entry that exists already, so a pose loaded from a file is not overwritten
    // by the model's current one.
    m_ElementMatrices.insert(std::make_pair(Handle(element), element->transformMatrix()));
}

void SceneTriangle::elementRemoved(qel::main::Event *event)
{
    if (auto *element = static_cast<SceneElement *>(event->getData()))
        m_ElementMatrices.erase(Handle(element));
}

void SceneTriangle::elementFocused(qel::main::Event *event)
{
    // Event data holds a SceneElement pointer as void, so this is converted to that base first to
    // compare like with like.
    if (event->getData() != static_cast<void *>(static_cast<SceneElement *>(this)))
        return;
    // A running trajectory holds the scene's transform lock: its poses are not touched.
    if (qel::scene::GlobalScene::exists() && qel::scene::GlobalScene::get()->isTransformLocked())
        return;
    for (const auto &entry : m_ElementMatrices)
        entry.first->setTransformMatrix(entry.second);
}

void SceneTriangle::drawGL()
{
    // Each darker(150) divides the brightness by 1.5, so a channel of 255 drops to 170 and then to
    // about 113.
    const QColor c0 = m_Valid ? QColor(Qt::cyan) : QColor(Qt::red);
    const QColor c1 = c0.darker(150);
    const QColor c2 = c1.darker(150);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    auto vertex = [this](int i) { glVertex3d(m_LocalPoints(0, i), m_LocalPoints(1, i), m_LocalPoints(2, i)); };
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glColor(c0);
    vertex(0);
    vertex(1);
    glEnd();
    glLineWidth(1.0f);
    glBegin(GL_LINE_STRIP);
    glColor(c0);
    vertex(1);
    glColor(c1);
    vertex(2);
    glColor(c0);
    vertex(0);
    glEnd();
    // Two helper lines in the darkest shade: the normal, from the frame's origin along z for 0.3
    // of the diameter, and the line from the apex to the middle of the joint axis.
    glBegin(GL_LINES);
    glColor(c2);
    glVertex3d(0.0, 0.0, 0.0);
    glVertex3d(0.0, 0.0, 0.3 * m_BoundingSphereDiameter);
    vertex(2);
    glVertex3d((m_LocalPoints(0, 0) + m_LocalPoints(0, 1)) / 2, (m_LocalPoints(1, 0) + m_LocalPoints(1, 1)) / 2,
               (m_LocalPoints(2, 0) + m_LocalPoints(2, 1)) / 2);
    glEnd();
}

void SceneTriangle::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeStartElement(QStringLiteral("points"));
    const char *const rows[4] = {"x", "y", "z", "h"};
    for (int i = 0; i < 3; ++i) {
        writer->writeEmptyElement(QStringLiteral("point"));
        writer->writeAttribute(QStringLiteral("idx"), QString::number(i));
        // Six significant digits are kept, so 123.456789 is written as 123.457.
        for (int r = 0; r < 4; ++r)
            writer->writeAttribute(QLatin1String(rows[r]), QString::number(m_LocalPoints(r, i), 'g', 6));
    }
    writer->writeEndElement();
    writer->writeTextElement(QStringLiteral("boundingspherediameter"), QString::number(m_BoundingSphereDiameter, 'g', 6));
    qel::trajectory::XMLTools::writeElementMatrices(writer, &m_ElementMatrices);
}

void SceneTriangle::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    const auto tag = reader->name();
    if (tag == QLatin1String("boundingspherediameter")) {
        // A named string is needed because the QStringRef passed on only refers to its characters.
        const QString text = reader->readElementText();
        const float value = finiteFloat(reader, QStringRef(&text), QStringLiteral("\"boundingspherediameter\""));
        m_BoundingSphereDiameter = double(value);
    } else if (tag == QLatin1String("points")) {
        readPoints(reader);
    } else if (tag == QLatin1String("elementmatrices")) {
        readElementMatrices(reader, scene);
    } else if (tag == QLatin1String("assignedtransform")) {
        readAssignedTransform(reader);
    }
}

void SceneTriangle::readPoints(QXmlStreamReader *reader)
{
    // Works on a copy that is stored after the loop, so a refused number leaves the old points
    // intact. A point the block does not list keeps its former value.
    Points points = m_LocalPoints;
    const char *const rows[4] = {"x", "y", "z", "h"};
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("points"))
            break;
        if (!reader->isStartElement() || reader->name() != QLatin1String("point"))
            continue;
        const QXmlStreamAttributes a = reader->attributes();
        const int index = a.value(QLatin1String("idx")).toInt();
        if (index < 0 || index > 2)
            continue;
        // All four attributes are required: a missing one gives empty text, which does not convert
        // and is refused.
        for (int r = 0; r < 4; ++r)
            points(r, index) = double(finiteFloat(reader, a.value(QLatin1String(rows[r])),
                                                  QStringLiteral("\"%1\" of point %2").arg(QLatin1String(rows[r])).arg(index)));
    }
    m_LocalPoints = points;
}

void SceneTriangle::readAssignedTransform(QXmlStreamReader *reader)
{
    Matrix matrix;
    // Entries the block does not list stay 0. Positions outside the 4 × 4 range are skipped,
    // though their values must still be finite numbers.
    matrix.setZero();
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("assignedtransform"))
            break;
        if (!reader->isStartElement() || reader->name() != QLatin1String("entry"))
            continue;
        const QXmlStreamAttributes a = reader->attributes();
        const int col = a.value(QLatin1String("col")).toInt();
        const int row = a.value(QLatin1String("row")).toInt();
        const QString text = reader->readElementText();
        const float value = finiteFloat(reader, QStringRef(&text), QStringLiteral("an \"assignedtransform\" entry"));
        if (col >= 0 && col < 4 && row >= 0 && row < 4)
            matrix(row, col) = double(value);
    }
    // Reached only when no entry was refused; until then the old poses and the old transform
    // remain.
    m_ElementMatrices.clear();
    mp_AssignedTransform = std::make_unique<Matrix>(matrix);
}

void SceneTriangle::readElementMatrices(QXmlStreamReader *reader, Scene *scene)
{
    QString error;
    const qel::trajectory::XMLTools::NameMap names = qel::trajectory::XMLTools::readElementMatrices(reader, &error);
    if (!error.isEmpty())
        refuse(QStringLiteral("\"elementmatrices\": %1").arg(error), reader);
    if (!scene)
        return;
    // An element named in the file may not exist yet. Its pose then waits in a hook that the scene
    // runs for that name, possibly after this triangle is gone, so the hook holds a weak reference
    // and does nothing once it has expired. The matrix is captured by value because names ends
    // with this call.
    const std::weak_ptr<SceneTriangle *> self = mp_Self;
    for (const auto &entry : names) {
        if (const Handle element = scene->getSceneElement(entry.first)) {
            m_ElementMatrices.insert(std::make_pair(element, entry.second));
            continue;
        }
        const Matrix matrix = entry.second;
        scene->registerInitFunctionForElementName(
            entry.first,
            [self, matrix](SceneElement *element, void *) {
                if (const std::shared_ptr<SceneTriangle *> triangle = self.lock())
                    (*triangle)->m_ElementMatrices.insert(std::make_pair(Handle(element), matrix));
            },
            nullptr);
    }
}

} // namespace trajectory
} // namespace scene
} // namespace qel
