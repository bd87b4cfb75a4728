#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"
#include "quarrow/report/elements/ElementSet.h"

namespace qel {
namespace diagram {
namespace report {

/// Tag "group": elements that move and resize together and are found by id. The frame is
/// always the bounding box of the children; groups nest (reading stops at a depth of
/// xml::MaxGroupDepth). Children are kept in read order.
class QUARROW_EXPORT ElementGroup : public Element
{
public:
    explicit ElementGroup(const QString &id = QString());
    /// A deep copy: every child cloned into the new group.
    ElementGroup(const ElementGroup &other);
    ~ElementGroup() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;

    void setX(float x) override;
    void setY(float y) override;
    void setPosition(float x, float y) override;
    void setWidth(float width) override;
    void setHeight(float height) override;
    void setSize(float width, float height) override;
    void adjustSize() override;
    using Element::setPosition;
    using Element::setSize;

    void addElement(const Handle &element);
    void addElements(const std::vector<Handle> &elements);
    void removeElement(const Handle &element);
    bool hasElement(const Handle &element) const { return m_Elements.contains(element.get()); }
    bool hasElement(const Element *element) const { return m_Elements.contains(element); }
    const ElementSet &getElements() const { return m_Elements; }
    /// The first element with that id among the children and, depth first, their groups.
    Handle findElement(const QString &id) const;

    /// Whether any element below the group is not a group (what saving writes).
    bool hasContent() const;

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    ElementSet m_Elements;
};

} // namespace report
} // namespace diagram
} // namespace qel
