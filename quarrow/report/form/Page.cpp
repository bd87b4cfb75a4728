/*
 * Keeps a page's size, content rectangle, background and elements in step, reports changes as
 * events and reads and writes the page as XML. Margins are not stored but derived from the page
 * size and the content rectangle, so a resize has to read them first and apply them again
 * afterwards. Setters return early when nothing changes and otherwise end in informChanged(),
 * which fires the event and raises the modified flag. load() builds a page through the same
 * setters with informing switched off, then clears the flag and switches informing on.
 */
#include "quarrow/report/form/Page.h"
#include "quarrow/report/scripts/ScriptPage.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/ChildReader.h"
#include "quarrow/report/xml/Visitor.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

namespace {
// The event lives on the stack, so it is valid only during the fireEvent() call.
void fire(qel::events::EventId id, const Page *page)
{
    qel::main::Event event(id, nullptr, page, false);
    qel::main::EventManager::getInstance()->fireEvent(&event);
}
} // namespace

// Static because the constructor calls it while the members are still being initialised; the
// second argument only names the side in the warning.
float Page::clampedSize(float value, const char *what)
{
    const float kept = qBound(xml::MinPageSize, value, xml::MaxPageSize);
    if (kept != value)
        QEL_LOG(qel::log::Warning, "report", "Page %s %g mm is out of range; %g mm is used", what, double(value),
                double(kept));
    return kept;
}

// The content rectangle uses the clamped members, not the arguments. This relies on m_Width and
// m_Height being declared before m_ContentRect in the class. A new page has no margins.
Page::Page(float width, float height)
    : m_Width(clampedSize(width, "width")), m_Height(clampedSize(height, "height")),
      m_ContentRect(0, 0, m_Width, m_Height)
{
}

Page::Page(const QSizeF &size) : Page(float(size.width()), float(size.height()))
{
}

Page::Page(const Page &other)
    : VyrMemoryManaged<Page>(other), Scriptable(other), m_BackgroundImage(other.m_BackgroundImage),
      m_BackgroundColor(other.m_BackgroundColor), mp_PaintDevice(other.mp_PaintDevice), m_Width(other.m_Width),
      m_Height(other.m_Height), m_ContentRect(other.m_ContentRect), m_Informing(other.m_Informing)
{
    // addElement() reads the paint device, content rectangle and informing flag, so these are
    // copied in the initialiser list. If the source informs, the copy fires PAGE_CHANGED for each
    // element added.
    for (const Element::Handle &element : other.m_Elements)
        addElement(element->clone());
    // Copied last, because each addElement() above raises the flag.
    m_Modified = other.m_Modified;
}

// Both pages hold the same elements afterwards, so a change to an element, including its paint
// device, shows on both. No event is fired.
Page &Page::operator=(const Page &other)
{
    Scriptable::operator=(other);
    m_Elements = other.m_Elements;
    m_BackgroundImage = other.m_BackgroundImage;
    m_BackgroundColor = other.m_BackgroundColor;
    mp_PaintDevice = other.mp_PaintDevice;
    m_Modified = other.m_Modified;
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_ContentRect = other.m_ContentRect;
    m_Informing = other.m_Informing;
    return *this;
}

Page::~Page()
{
    qel::main::EventManager::getInstance()->unregisterAllListenTo(this);
}

QObject *Page::createScriptObject()
{
    return new ScriptPage(this);
}

// Virtual so that copying through a Page pointer keeps the derived type; SimplePage overrides it
// to find its sections again.
Page *Page::clone() const
{
    return new Page(*this);
}

void Page::addElement(Element *element)
{
    if (!element)
        return;
    // Takes a reference before the insert, so an element that nobody else holds is released when
    // the set refuses it.
    const Element::Handle handle(element);
    if (!m_Elements.insert(handle)) {
        QEL_LOG(qel::log::Warning, "", "Duplicate element detected");
        return;
    }
    element->setPaintDevice(mp_PaintDevice);
    element->setGroup(nullptr);
    // With a content width of 170, an element at x = 10 gets a width of 160; an explicit width is
    // left alone.
    if (!element->isExplicitWidth())
        element->setWidth(float(m_ContentRect.width()) - element->getX());
    informChanged();
}

void Page::insertElementDirectly(Element *element)
{
    m_Elements.insert(Element::Handle(element));
}

void Page::removeElement(const Element *element)
{
    // Keeps the element alive to the end of the method, as the erase may drop the last other
    // reference.
    const Element::Handle keep(const_cast<Element *>(element));
    if (!m_Elements.erase(element))
        return;
    if (m_Informing)
        fire(qel::events::diagram::PAGE_CHANGED, this);
    m_Modified = true;
}

// Returns the first match in the set's order, or a null handle.
Element::Handle Page::findElement(const QString &id) const
{
    for (const Element::Handle &element : m_Elements) {
        if (element->getId() == id)
            return element;
    }
    return Element::Handle();
}

Element::Handle Page::findElement(const Element *element) const
{
    return m_Elements.contains(element) ? Element::Handle(const_cast<Element *>(element)) : Element::Handle();
}

float Page::getMarginTop() const
{
    return float(m_ContentRect.y());
}

// With width 210 and the content ending at 190, the margin is 20. After margins that did not fit,
// the content is the whole page and all four margins read 0.
float Page::getMarginRight() const
{
    return m_Width - float(m_ContentRect.right());
}

float Page::getMarginBottom() const
{
    return m_Height - float(m_ContentRect.bottom());
}

float Page::getMarginLeft() const
{
    return float(m_ContentRect.x());
}

void Page::setMargin(float margin)
{
    setMargin(margin, margin, margin, margin);
}

void Page::setMargin(float top, float right, float bottom, float left)
{
    if (top == getMarginTop() && right == getMarginRight() && bottom == getMarginBottom() && left == getMarginLeft())
        return;
    applyMargins(top, right, bottom, left);
    informChanged();
}

// Starts from the whole page, so earlier margins do not add up: 20 on each side of 210 x 297
// leaves 170 x 257 at (20, 20). If one direction does not fit, both lose their margins; a sum
// equal to the page size is accepted and leaves an empty content area.
void Page::applyMargins(float top, float right, float bottom, float left)
{
    m_ContentRect = QRectF(0, 0, m_Width, m_Height);
    if (m_Width < right + left || m_Height < top + bottom)
        QEL_LOG(qel::log::Warning, "report", "Page::setMargin  margin is greater than page size!");
    else
        m_ContentRect.adjust(left, top, -right, -bottom);
}

void Page::setPageSize(const QSizeF &size)
{
    setPageSize(float(size.width()), float(size.height()));
}

void Page::setPageSize(float width, float height)
{
    // Clamped before the comparison, so asking for more than the maximum on a page already at the
    // maximum changes nothing.
    width = clampedSize(width, "width");
    height = clampedSize(height, "height");
    if (width == m_Width && height == m_Height)
        return;
    // Read before the size changes: going from 210 to 297 wide with the content ending at 190, a
    // later call would give a right margin of 107 instead of 20.
    const float top = getMarginTop(), right = getMarginRight(), bottom = getMarginBottom(), left = getMarginLeft();
    m_Width = width;
    m_Height = height;
    // The margins as they were, applied to the new size (setMargin would see them equal).
    applyMargins(top, right, bottom, left);
    informChanged();
    if (m_Informing)
        fire(qel::events::diagram::PAGE_GEOMETRY_CHANGED, this);
}

void Page::setBackgroundColor(const QColor &color)
{
    if (color == m_BackgroundColor)
        return;
    m_BackgroundColor = color;
    informChanged();
}

void Page::setBackgroundImage(const QImage &image)
{
    if (image == m_BackgroundImage)
        return;
    m_BackgroundImage = image;
    informChanged();
}

// Elements added later get the device from addElement(). Switching it is no change to the page: no
// event, no modified flag.
void Page::setPaintDevice(QPaintDevice *device)
{
    if (device == mp_PaintDevice)
        return;
    mp_PaintDevice = device;
    for (const Element::Handle &element : m_Elements)
        element->setPaintDevice(device);
}

bool Page::isModified() const
{
    if (m_Modified)
        return true;
    for (const Element::Handle &element : m_Elements) {
        if (element->isModified())
            return true;
    }
    return false;
}

// Clearing reaches down to the elements, as isModified() would otherwise still find a changed one;
// setting marks the page alone.
void Page::setModified(bool modified)
{
    m_Modified = modified;
    if (!modified) {
        for (const Element::Handle &element : m_Elements)
            element->setModified(false);
    }
}

// The flag is raised even when informing is off, which is why load() has to clear it at the end.
void Page::informChanged()
{
    if (m_Informing)
        fire(qel::events::diagram::PAGE_CHANGED, this);
    m_Modified = true;
}

bool Page::save(QXmlStreamWriter &writer, SaveVisitor *visitor) const
{
    QIODevice *device = writer.device();
    // A writer without a device, such as one writing to a string, reports all positions as 0.
    const qint64 start = device ? device->pos() : 0;
    writer.writeStartElement(QStringLiteral("page"));
    writer.writeAttribute(QStringLiteral("pagewidth"), xml::number(m_Width));
    writer.writeAttribute(QStringLiteral("pageheight"), xml::number(m_Height));
    if (m_BackgroundColor.isValid() && m_BackgroundColor != QColor(Qt::transparent))
        writer.writeAttribute(QStringLiteral("bgcolor"), m_BackgroundColor.name());
    const float top = getMarginTop(), right = getMarginRight(), bottom = getMarginBottom(), left = getMarginLeft();
    // Equal margins become one "margin" attribute. Otherwise the sides are written one by one and
    // zero sides are left out; load() reads those as 0, since no "margin" attribute is there to
    // stand in.
    if (top == right && top == bottom && top == left) {
        if (top != 0.0f)
            writer.writeAttribute(QStringLiteral("margin"), xml::number(top));
    } else {
        const std::pair<const char *, float> margins[] = {
            {"margin-top", top}, {"margin-right", right}, {"margin-bottom", bottom}, {"margin-left", left}};
        for (const auto &margin : margins) {
            if (margin.second != 0.0f)
                writer.writeAttribute(QLatin1String(margin.first), xml::number(margin.second));
        }
    }
    // On failure the page element stays open, so the caller has to discard the output.
    if (!saveScripts(writer, visitor))
        return false;
    for (const Element::Handle &element : m_Elements) {
        const qint64 elementStart = device ? device->pos() : 0;
        if (!element->save(writer))
            return false;
        if (visitor)
            visitor->informSaved(element.get(), elementStart, device ? device->pos() : 0);
    }
    writer.writeEndElement();
    if (visitor)
        visitor->informSaved(this, start, device ? device->pos() : 0);
    return true;
}

Page *Page::load(QXmlStreamReader &reader, LoadVisitor *visitor)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const auto number = [&attributes](const char *name, float fallback) {
        return attributes.hasAttribute(QLatin1String(name)) ? xml::toFloat(attributes.value(QLatin1String(name)).toString())
                                                            : fallback;
    };
    const float margin = number("margin", 0.0f);
    // Unreferenced until the caller takes it; deleted here when the page is refused.
    auto *page = new Page(number("pagewidth", 210.0f), number("pageheight", 297.0f));
    page->m_Informing = false;
    // Without a usable colour name the page keeps its transparent default.
    const QString color = attributes.value(QLatin1String("bgcolor")).toString();
    if (QColor::isValidColor(color))
        page->m_BackgroundColor.setNamedColor(color);
    // "margin" stands in for each side not given: margin 20 with margin-top 10 gives 10, 20, 20,
    // 20. Margins must be set before the children are read, because addElement() derives widths
    // from the content rectangle.
    page->setMargin(number("margin-top", margin), number("margin-right", margin), number("margin-bottom", margin),
                    number("margin-left", margin));

    ChildReader children(QStringLiteral("page"), "wrong stack size, section-Tag must be on level 1", "");
    children.setScriptHandler([&reader, page, visitor](qint64 start) {
        Script *script = Script::load(reader);
        if (!script)
            return false;
        page->addScript(script);
        if (visitor)
            visitor->informLoaded(script, start, reader.characterOffset());
        return true;
    });
    const bool closed = children.read(reader, [&reader, page, visitor](Element *element, qint64 start) {
        page->addElement(element);
        if (visitor)
            visitor->informLoaded(element, start, reader.characterOffset());
    });
    if (!closed) {
        delete page;
        return nullptr;
    }
    // A page cut off by broken XML is not kept half read.
    if (reader.hasError()) {
        delete page;
        return nullptr;
    }
    // Drops the flags raised by the margins, scripts and elements just read, so a freshly loaded
    // page counts as unmodified.
    page->setModified(false);
    page->m_Informing = true;
    return page;
}

} // namespace report
} // namespace diagram
} // namespace qel
