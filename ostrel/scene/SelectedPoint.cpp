/*
 * Keeps a picked point attached to a scene element. The local coordinates are the lasting value;
 * the scene position is derived from them by recompute, first on binding and then each time the
 * element notifies the observer, which passes the change on to the point's own observers. A point
 * made from a pick binds at once, while a loaded one binds by element name, immediately or when
 * the scene later calls back. When the element dies the point keeps its name and last position,
 * and saving writes the local coordinates with that name.
 */
#include "ostrel/scene/SelectedPoint.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/util/io/XmlExactText.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace qel {
namespace scene {

using Vector4 = qel::math::Vector<double, 4>;
using qel::math::flushed;

void SelectedPoint::SceneElementObserver::update(qel::util::VyrObservedClass *, void *)
{
    mp_Point->recompute();
    mp_Point->informObservers(&mp_Point->m_TransformedPoint);
}

SelectedPoint::SelectedPoint(SceneElement *element, const Point3f &picked, size_t faceIndex)
    : m_FaceIndex(faceIndex)
{
    m_TransformedPoint = Vector4(double(picked.X()), double(picked.Y()), double(picked.Z()), 1.0);
    // A singular transform throws here, before the point hooks itself anywhere.
    m_LocalPoint = element->getCompleteTransformMatrix().getInverse() * m_TransformedPoint;
    // The deleted flag starts as true and also stands for "not bound yet". It has to be cleared
    // before recompute, which returns early while it is set.
    mp_Element = element;
    m_ElementDeleted = false;
    recompute();
    attachTo(element);
}

SelectedPoint::SelectedPoint(const QString &referenceName, const Point3f &localPoint, Scene *scene)
    : m_ReferenceName(referenceName)
{
    m_LocalPoint = Vector4(double(localPoint.X()), double(localPoint.Y()), double(localPoint.Z()), 1.0);
    if (!scene)
        return;
    if (SceneElement *element = scene->getSceneElement(referenceName).get()) {
        initFunction(element);
        return;
    }
    // The scene keeps the binding until an element of that name arrives; a point that is
    // gone by then must not be reached, so the binding only holds a weak token.
    std::weak_ptr<bool> alive = m_AliveToken;
    SelectedPoint *self = this;
    scene->registerInitFunctionForElementName(
        referenceName,
        [alive, self](SceneElement *element, void *) {
            if (alive.lock())
                self->initFunction(element);
        },
        nullptr);
}

SelectedPoint::~SelectedPoint()
{
    // From here on a binding still pending in the scene finds its token expired and leaves the
    // point alone.
    m_AliveToken.reset();
    detachFromElement();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

Point3d SelectedPoint::getPoint() const
{
    return Point3d(m_TransformedPoint[0], m_TransformedPoint[1], m_TransformedPoint[2]);
}

QString SelectedPoint::getElementName() const
{
    if (!m_ElementDeleted && mp_Element)
        return mp_Element->getName();
    if (!m_DeletedElementName.isEmpty())
        return m_DeletedElementName;
    return m_ReferenceName;
}

void SelectedPoint::initFunction(SceneElement *element)
{
    // Binding again to the same living element changes nothing; another element replaces the old
    // one, whose hooks are removed first.
    if (!element || (!m_ElementDeleted && mp_Element == element))
        return;
    detachFromElement();
    m_ReferenceName.clear();
    m_DeletedElementName.clear();
    mp_Element = element;
    m_ElementDeleted = false;
    recompute();
    attachTo(element);
}

void SelectedPoint::attachTo(SceneElement *element)
{
    // The point owns this observer and deletes it in detachFromElement, so an earlier binding must
    // be detached before this is called or its observer would be lost.
    mp_Observer = new SceneElementObserver(this);
    element->attachObserver(mp_Observer);
    qel::main::EventManager::getInstance()->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_DELETED, [this](qel::main::Event *event) { elementDeleted(event); }, this,
        element);
}

void SelectedPoint::detachFromElement()
{
    if (m_ElementDeleted || !mp_Element)
        return;
    if (mp_Observer) {
        mp_Element->detachObserver(mp_Observer);
        delete mp_Observer;
        mp_Observer = nullptr;
    }
    qel::main::EventManager::getInstance()->unregisterEventFunction(qel::events::scene::SCENE_ELEMENT_DELETED, this,
                                                                   mp_Element);
}

void SelectedPoint::elementDeleted(const qel::main::Event *event)
{
    if (m_ElementDeleted || !mp_Element || event->getSender() != mp_Element)
        return;
    // The element is inside its base destructor: its name and observer list still exist,
    // nothing of its own kind does. Keep the name for saving, then let go for good.
    m_DeletedElementName = mp_Element->getName();
    // Must run before the flag is set and the pointer cleared, because detachFromElement does
    // nothing once either has happened. Observers are told last, so they already see the point
    // without an element.
    detachFromElement();
    m_ElementDeleted = true;
    mp_Element = nullptr;
    informObservers(nullptr);
}

void SelectedPoint::recompute()
{
    if (m_ElementDeleted || !mp_Element)
        return;
    // The local point has w = 1, so the matrix's translation takes effect. The result is then
    // divided by the scaling factor: a scene x of 30 with factor 2 gives 15, and a factor of 0
    // counts as 1 to avoid dividing by zero.
    const Vector4 scene = mp_Element->getCompleteTransformMatrix() * m_LocalPoint;
    double scaling = mp_Element->getScalingFactor();
    if (scaling == 0.0)
        scaling = 1.0;
    for (int i = 0; i < 4; ++i)
        m_TransformedPoint[i] = flushed(scene[i] / scaling);
    m_TransformedPoint[3] = 0.0;
}

void SelectedPoint::saveTo(const SelectedPoint *point, QXmlStreamWriter *writer, const bool &)
{
    if (!point || !writer)
        return;
    writer->writeStartElement(QStringLiteral("point"));
    writer->writeAttribute(QStringLiteral("x"), QString::number(point->m_LocalPoint[0], 'g', 16));
    writer->writeAttribute(QStringLiteral("y"), QString::number(point->m_LocalPoint[1], 'g', 16));
    writer->writeAttribute(QStringLiteral("z"), QString::number(point->m_LocalPoint[2], 'g', 16));
    qel::io::writeExactAttribute(*writer, QStringLiteral("referencename"), point->getElementName());
    writer->writeAttribute(QStringLiteral("hidden"), point->m_Hidden ? QStringLiteral("1") : QStringLiteral("0"));
    // NoFace is left out of the file; on loading, a missing attribute leaves the member at its
    // NoFace default.
    if (point->m_FaceIndex != NoFace)
        writer->writeAttribute(QStringLiteral("faceindex"), QString::number(point->m_FaceIndex));
    writer->writeEndElement();
}

// Reads only the attributes and leaves the reader on the start tag, so the caller has to move past
// the element.
SelectedPoint *SelectedPoint::loadFrom(QXmlStreamReader *reader, Scene *scene)
{
    if (!reader || !reader->isStartElement() || reader->name() != QLatin1String("point"))
        return nullptr;
    const QXmlStreamAttributes attributes = reader->attributes();
    // A coordinate that is no finite single-precision number reads as 0 like a missing one:
    // an infinite point would poison every line and fit that uses it.
    auto coordinate = [&attributes](const char *name) {
        const float value = float(attributes.value(QLatin1String(name)).toDouble());
        return std::isfinite(value) ? value : 0.0f;
    };
    const Point3f local(coordinate("x"), coordinate("y"), coordinate("z"));
    // If the scene already has an element of that name, the point is bound and its scene position
    // computed when this returns; otherwise it waits for the element.
    auto *point = new SelectedPoint(qel::io::readExactAttribute(attributes, QStringLiteral("referencename")), local, scene);
    if (attributes.hasAttribute(QLatin1String("hidden")) && attributes.value(QLatin1String("hidden")).toInt() == 1)
        point->setHidden(true);
    if (attributes.hasAttribute(QLatin1String("faceindex")))
        point->m_FaceIndex = attributes.value(QLatin1String("faceindex")).toUInt();
    return point;
}

} // namespace scene
} // namespace qel
