/*
 * Keeps a set of child elements and derives its own frame from them. Moving the group shifts the
 * children by the same distance, and resizing passes the difference on to them before adjustSize
 * recomputes the frame as their bounding box. The frame is stored through storePosition and
 * storeSize, because the group's own setters would move or resize the children again. Membership
 * is kept on both sides, in m_Elements and in each child's group pointer, so the two must change
 * together. Groups may hold groups, which searching, saving and loading follow recursively.
 */
#include "quarrow/report/elements/ElementGroup.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ChildReader.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

namespace qel {
namespace diagram {
namespace report {

bool ElementGroup::m_Registered =
    ElementFactory::getInstance()->registerElement(QStringLiteral("group"), &ElementGroup::create);

ElementGroup::ElementGroup(const QString &id) : Element(QStringLiteral("Group"), id)
{
    // findElement and hasContent cast a child to ElementGroup on the strength of this flag alone,
    // so only this class and its subclasses may set it.
    setIsGroup(true);
}

ElementGroup::ElementGroup(const ElementGroup &other) : Element(other)
{
    // Children are cloned, not shared, so the copy can be edited alone. The frame values come with
    // the base copy, so no adjustSize is needed.
    for (const Handle &child : other.m_Elements) {
        const Handle copy(child->clone());
        m_Elements.insert(copy);
        copy->setGroup(this);
    }
}

ElementGroup::~ElementGroup()
{
    // Children that live on no longer refer to this group.
    const std::vector<Handle> children = m_Elements.elements();
    // The set is emptied before the children are detached, so a removeElement call arriving
    // meanwhile finds nothing to erase, while the local handles keep the children alive.
    m_Elements.clear();
    for (const Handle &child : children) {
        // A child that already belongs to another group keeps that membership.
        if (child->getGroup() == this)
            child->setGroup(nullptr);
    }
}

Element *ElementGroup::create()
{
    return new ElementGroup();
}

Element *ElementGroup::clone() const
{
    return new ElementGroup(*this);
}

void ElementGroup::addElement(const Handle &element)
{
    if (!element)
        return;
    if (m_Elements.contains(element.get())) {
        QEL_LOG(qel::log::Warning, "", "Duplicate element detected");
        return;
    }
    m_Elements.insert(element);
    element->setPaintDevice(getPaintDevice());
    element->setGroup(this);
    adjustSize();
}

void ElementGroup::addElements(const std::vector<Handle> &elements)
{
    // The copied handles keep the elements alive and the loop valid even if the caller's list
    // changes while elements switch groups.
    const std::vector<Handle> copy = elements;
    for (const Handle &element : copy) {
        if (!element)
            continue;
        if (m_Elements.contains(element.get())) {
            QEL_LOG(qel::log::Warning, "", "Duplicate element detected");
            continue;
        }
        m_Elements.insert(element);
        element->setGroup(this);
    }
    // The frame is computed once for the whole batch instead of after each element.
    adjustSize();
}

void ElementGroup::removeElement(const Handle &element)
{
    if (element && m_Elements.erase(element.get()))
        element->setGroup(nullptr);
    // Once the last child is gone this returns early, so an empty group keeps its old frame and
    // reports nothing.
    adjustSize();
}

Element::Handle ElementGroup::findElement(const QString &id) const
{
    // Searches depth first and returns the first match, testing a child's own id before looking
    // inside it.
    for (const Handle &child : m_Elements) {
        if (child->getId() == id)
            return child;
        if (child->isGroup()) {
            const Handle found = static_cast<ElementGroup *>(child.get())->findElement(id);
            if (found)
                return found;
        }
    }
    return Handle();
}

void ElementGroup::adjustSize()
{
    if (m_Elements.empty())
        return;
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = 0.0f;
    float bottom = 0.0f;
    // Children at (10, 5) sized 30 by 10 and at (50, 20) sized 20 by 25 give left 10, top 5, right
    // 70 and bottom 45, so a frame of 60 by 40 at (10, 5).
    for (const Handle &child : m_Elements) {
        left = std::min(left, child->getX());
        top = std::min(top, child->getY());
        right = std::max(right, child->getX() + child->getWidth());
        bottom = std::max(bottom, child->getY() + child->getHeight());
    }
    setExplicitFlags(true, true);
    storePosition(left, top);
    storeSize(right - left, bottom - top);
    informChanged();
}

void ElementGroup::setX(float x)
{
    if (x == getX())
        return;
    const float dx = x - getX();
    // Looping over a copy of the handles stays valid even if the set changes while a child reports
    // its move. Going from x 10 to 25 shifts a child at 12 to 27.
    const std::vector<Handle> children = m_Elements.elements();
    for (const Handle &child : children)
        child->setX(child->getX() + dx);
    storePosition(x, getY());
    informChanged();
}

void ElementGroup::setY(float y)
{
    if (y == getY())
        return;
    const float dy = y - getY();
    const std::vector<Handle> children = m_Elements.elements();
    for (const Handle &child : children)
        child->setY(child->getY() + dy);
    storePosition(getX(), y);
    informChanged();
}

void ElementGroup::setPosition(float x, float y)
{
    if (x == getX() && y == getY())
        return;
    const float dx = x - getX();
    const float dy = y - getY();
    const std::vector<Handle> children = m_Elements.elements();
    for (const Handle &child : children)
        child->setPosition(child->getX() + dx, child->getY() + dy);
    storePosition(x, y);
    informChanged();
}

void ElementGroup::setWidth(float width)
{
    if (width == getWidth())
        return;
    const float dw = width - getWidth();
    const std::vector<Handle> children = m_Elements.elements();
    // Every child grows by the full difference, whatever its explicit flags. Their positions stay,
    // so the right edge of the box moves by the same amount.
    for (const Handle &child : children)
        child->setWidth(child->getWidth() + dw);
    adjustSize();
}

void ElementGroup::setHeight(float height)
{
    if (height == getHeight())
        return;
    const float dh = height - getHeight();
    const std::vector<Handle> children = m_Elements.elements();
    for (const Handle &child : children)
        child->setHeight(child->getHeight() + dh);
    adjustSize();
}

void ElementGroup::setSize(float width, float height)
{
    if (width == getWidth() && height == getHeight())
        return;
    const float dw = width - getWidth();
    const float dh = height - getHeight();
    const std::vector<Handle> children = m_Elements.elements();
    for (const Handle &child : children) {
        // Only a side that is not explicit changes, and only when the other one is. Children with
        // both sides explicit, or neither, keep their size.
        if (child->isExplicitSize())
            continue;
        if (child->isExplicitHeight())
            child->setWidth(child->getWidth() + dw);
        else if (child->isExplicitWidth())
            child->setHeight(child->getHeight() + dh);
    }
    // These flags and sizes last only for an empty group, since adjustSize replaces them when
    // there are children. An empty group given 50 by 0 takes width 50 and keeps its height.
    setExplicitFlags(width != 0.0f, height != 0.0f);
    storeSize(isExplicitWidth() ? width : getWidth(), isExplicitHeight() ? height : getHeight());
    adjustSize();
}

bool ElementGroup::loadInternal(QXmlStreamReader &reader)
{
    // The id must be read before the children, because reading them moves the reader past this
    // start tag.
    if (reader.attributes().hasAttribute(QLatin1String("id")))
        setId(reader.attributes().value(QLatin1String("id")).toString());
    if (!xml::ReadContext::enterGroup()) {
        QEL_LOG(qel::log::Warning, "report", "Groups nested deeper than %d levels are not read", xml::MaxGroupDepth);
        return false;
    }
    // Leaves the nesting level on every return below. It is declared after the depth check, so a
    // refused group does not leave a level it never entered.
    struct Leave
    {
        ~Leave() { xml::ReadContext::leaveGroup(); }
    } leave;
    const ChildReader children(QStringLiteral("group"), "Wrong stack size, tag must be on level 1", "report");
    const bool closed = children.read(reader, [this](Element *element, qint64) {
        // Children go straight into the set instead of through addElement, which would recompute
        // the frame for each one.
        m_Elements.insert(Handle(element));
        element->setGroup(this);
    });
    if (!closed)
        return false;
    if (reader.hasError())
        return false;
    // A group's frame is not in the form, so it is derived from the children just read.
    adjustSize();
    // Must follow adjustSize, whose change report marks the group as modified.
    setModified(false);
    return true;
}

bool ElementGroup::hasContent() const
{
    for (const Handle &child : m_Elements) {
        // A single child that is not a group is enough, at any depth. A group holding two empty
        // groups has no content.
        if (!child->isGroup() || static_cast<const ElementGroup *>(child.get())->hasContent())
            return true;
    }
    return false;
}

bool ElementGroup::saveInternal(QXmlStreamWriter &writer) const
{
    // A group of nothing but empty groups is not written either, so a form reads back to
    // what it wrote.
    if (!hasContent())
        return true;
    writer.writeStartElement(QStringLiteral("group"));
    if (!getId().isEmpty())
        writer.writeAttribute(QStringLiteral("id"), getId());
    for (const Handle &child : m_Elements) {
        // A failing child ends the write before the end tag, so after false the output is
        // incomplete.
        if (!child->save(writer))
            return false;
    }
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
