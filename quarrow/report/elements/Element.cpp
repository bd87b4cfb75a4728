/*
 * Holds what report elements have in common: geometry, border, background, name and visibility,
 * kept as bound parameters that the mp_ pointers reach directly. Public setters compare, store and
 * then announce through informChanged; those that affect the size go through adjustSize first. The
 * store functions write without announcing, for callers that do so themselves. Two flags record
 * whether width and height were set explicitly or may follow the natural size, and they decide
 * what is saved. Loading silences change events until the element is complete.
 */
#include "quarrow/report/elements/Element.h"
#include "quarrow/report/scripts/ScriptElement.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/util/Logger.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

namespace {
// These names are part of a parameter's identity: "color" exists in both Border and Background and
// is told apart only by its set.
const QString Geometry = QStringLiteral("Geometry");
const QString Border = QStringLiteral("Border");
const QString Background = QStringLiteral("Background");
const QString Others = QStringLiteral("Others");
} // namespace

// The numbers equal the Qt::PenStyle values, from 0 for NoPen to 5 for DashDotDotLine, so
// setBorderStyle can store the enum as an int. The texts are also what the border-style attribute
// holds in files, so changing one would make existing files lose their style.
const QMap<QString, int> &Element::borderStyles()
{
    static const QMap<QString, int> table{{QStringLiteral("none"), 0},          {QStringLiteral("solid line"), 1},
                                          {QStringLiteral("dash line"), 2},     {QStringLiteral("dot line"), 3},
                                          {QStringLiteral("dash-dot line"), 4}, {QStringLiteral("dash-dot-dot line"), 5}};
    return table;
}

Element::Element(const QString &name, const QString &id) : m_Id(id)
{
    // Must run before the name is stored, because mp_Name points to a value only once its
    // parameter is bound.
    createBaseParameters();
    *mp_Name = name;
}

Element::Element(const Element &other)
    : VyrMemoryManaged<Element>(other), ScriptableObject(other), CustomDataObject(other)
{
    // The copy binds parameters of its own and then takes over the values, so the two elements do
    // not share storage. Parameters that a subclass binds in its own constructor do not exist yet
    // at this point. The group and the paint device are not taken over.
    createBaseParameters();
    copyParameterValues(other, getParameterSetNames());
    m_ExplicitWidth = other.m_ExplicitWidth;
    m_ExplicitHeight = other.m_ExplicitHeight;
    m_Id = other.m_Id;
    m_Modified = other.m_Modified;
    m_IsGroup = other.m_IsGroup;
    m_Notify = other.m_Notify;
}

QObject *Element::createScriptObject()
{
    return new ScriptElement(this);
}

Element::~Element()
{
    releaseEditorDock();
    qel::main::EventManager::getInstance()->unregisterAllListenTo(this);
}

void Element::createBaseParameters()
{
    // Made first because the style parameter below receives the raw pointer; the member keeps the
    // factory owned by the element.
    mp_BorderStyleFactory = std::make_unique<qel::main::ComboBoxParameterPanelFactory>(borderStyles());
    bindParameter(&mp_X, Geometry, QStringLiteral("x"), 0.0f);
    bindParameter(&mp_Y, Geometry, QStringLiteral("y"), 0.0f);
    bindParameter(&mp_Width, Geometry, QStringLiteral("width"), 0.0f);
    bindParameter(&mp_Height, Geometry, QStringLiteral("height"), 0.0f);
    bindParameter(&mp_BorderTop, Border, QStringLiteral("top"), 0.0f);
    bindParameter(&mp_BorderRight, Border, QStringLiteral("right"), 0.0f);
    bindParameter(&mp_BorderBottom, Border, QStringLiteral("bottom"), 0.0f);
    bindParameter(&mp_BorderLeft, Border, QStringLiteral("left"), 0.0f);
    bindParameter(&mp_BorderColor, Border, QStringLiteral("color"), QColor(Qt::black));
    bindParameter(&mp_BorderStyle, Border, QStringLiteral("style"), 1, mp_BorderStyleFactory.get());
    if (auto *style = getParameter(QStringLiteral("style"), Border))
        style->setDefaultParameterForDefaultGUI(QStringLiteral("none"));
    bindParameter(&mp_BackgroundColor, Background, QStringLiteral("color"), QColor(Qt::transparent));
    bindParameter(&mp_Visible, Others, QStringLiteral("visible"), true);
    bindParameter(&mp_Name, Others, QStringLiteral("name"), QString());
}

// Goes through this element's own parameters and looks each one up in the source, first in the
// same set and then among the hidden ones by name alone. A parameter that is missing or cannot be
// copied is logged and keeps its value, and the rest are still copied.
void Element::copyParameterValues(const Element &source, const QStringList &setNames)
{
    for (const QString &setName : setNames) {
        const qel::main::ParameterSet *set = getParameterSet(setName);
        if (!set)
            continue;
        for (qel::main::AbstractParameter *target : set->getParameterList()) {
            const QString &name = target->getParameterName();
            const qel::main::AbstractParameter *from = source.getParameter(name, setName);
            if (!from)
                from = source.getHiddenParameter(name);
            // The same value type copies the value itself, so floats stay exact.
            if (!from || !target->copyValueFrom(*from))
                QEL_LOG(qel::log::Error, "report", "Parameter %s was not found.", qPrintable(name));
        }
    }
}

void Element::setX(float x)
{
    // An unchanged value returns early in the setters, so it neither fires an event nor marks the
    // element as modified.
    if (x == *mp_X)
        return;
    *mp_X = x;
    informChanged();
}

void Element::setY(float y)
{
    if (y == *mp_Y)
        return;
    *mp_Y = y;
    informChanged();
}

void Element::setPosition(float x, float y)
{
    if (x == *mp_X && y == *mp_Y)
        return;
    // Both coordinates are stored before the single announcement, so listeners do not see a
    // half-moved element.
    storePosition(x, y);
    informChanged();
}

void Element::setWidth(float width)
{
    if (width == *mp_Width)
        return;
    *mp_Width = width;
    // Zero stands for "not set": it clears the flag, so the width may follow the natural size
    // again. The flag is updated before adjustSize, which may depend on it.
    m_ExplicitWidth = width != 0.0f;
    adjustSize();
}

void Element::setHeight(float height)
{
    if (height == *mp_Height)
        return;
    *mp_Height = height;
    m_ExplicitHeight = height != 0.0f;
    adjustSize();
}

void Element::setSize(float width, float height)
{
    if (width == *mp_Width && height == *mp_Height)
        return;
    storeSize(width, height);
    // Each side gets its own flag: setSize(100, 0) fixes the width and leaves the height free.
    setExplicitFlags(width != 0.0f, height != 0.0f);
    adjustSize();
}

// At this level the size is left as it is and only the change is announced.
void Element::adjustSize()
{
    informChanged();
}

void Element::setPaintDevice(QPaintDevice *device)
{
    if (device == mp_PaintDevice)
        return;
    mp_PaintDevice = device;
    adjustSize();
}

void Element::storePosition(float x, float y)
{
    *mp_X = x;
    *mp_Y = y;
}

// Leaves the explicit flags alone, so a computed size can be stored without being taken for one
// that was set by hand.
void Element::storeSize(float width, float height)
{
    *mp_Width = width;
    *mp_Height = height;
}

void Element::setExplicitFlags(bool width, bool height)
{
    m_ExplicitWidth = width;
    m_ExplicitHeight = height;
}

// Generates setters for values that do not affect the size: they compare, store and call
// informChanged directly, without adjustSize.
#define QEL_REPORT_SETTER(function, member, type)                                                                      \
    void Element::function(type value)                                                                                 \
    {                                                                                                                  \
        if (*member == value)                                                                                          \
            return;                                                                                                    \
        *member = value;                                                                                               \
        informChanged();                                                                                               \
    }

QEL_REPORT_SETTER(setBorderTop, mp_BorderTop, float)
QEL_REPORT_SETTER(setBorderRight, mp_BorderRight, float)
QEL_REPORT_SETTER(setBorderBottom, mp_BorderBottom, float)
QEL_REPORT_SETTER(setBorderLeft, mp_BorderLeft, float)
QEL_REPORT_SETTER(setBorderColor, mp_BorderColor, const QColor &)
QEL_REPORT_SETTER(setBackgroundColor, mp_BackgroundColor, const QColor &)
QEL_REPORT_SETTER(setName, mp_Name, const QString &)
QEL_REPORT_SETTER(setVisible, mp_Visible, bool)
#undef QEL_REPORT_SETTER

void Element::setBorderStyle(Qt::PenStyle style)
{
    // Written out rather than generated, since the parameter holds an int while callers pass the
    // enum.
    if (*mp_BorderStyle == int(style))
        return;
    *mp_BorderStyle = int(style);
    informChanged();
}

void Element::setId(const QString &id)
{
    if (m_Id == id)
        return;
    m_Id = id;
    informChanged();
}

// Changes only the flag and keeps the stored width, which is then either fixed at its current
// value or free to be recomputed.
void Element::useExplicitWidth(bool use)
{
    if (m_ExplicitWidth == use)
        return;
    m_ExplicitWidth = use;
    adjustSize();
}

void Element::useExplicitHeight(bool use)
{
    if (m_ExplicitHeight == use)
        return;
    m_ExplicitHeight = use;
    adjustSize();
}

void Element::useExplicitSize(bool use)
{
    if (m_ExplicitWidth == use && m_ExplicitHeight == use)
        return;
    setExplicitFlags(use, use);
    adjustSize();
}

void Element::informChanged()
{
    // The event lives on the stack and is valid only during this call. With m_Notify off no event
    // is fired, but the element is still marked as modified.
    if (m_Notify) {
        qel::main::Event event(qel::events::diagram::ELEMENT_CHANGED, nullptr, this, false);
        qel::main::EventManager::getInstance()->fireEvent(&event);
    }
    m_Modified = true;
}

bool Element::load(QXmlStreamReader &reader)
{
    // The previous setting is restored rather than set to true, so an element that was already
    // silent stays silent after loading. This happens for a failed load too.
    const bool notify = m_Notify;
    m_Notify = false;
    const bool result = loadInternal(reader);
    m_Notify = notify;
    return result;
}

// Keeps the element's group pointer and the group's list in step from either side. Each pointer is
// set before the group is called, so if the group calls setGroup back with the same value, the
// first test ends the recursion.
void Element::setGroup(ElementGroup *group)
{
    if (group == mp_Group)
        return;
    // Leaving the old group may drop the last other reference, so this handle keeps the element
    // alive until the move is done.
    const Handle keep(this);
    if (mp_Group) {
        ElementGroup *old = mp_Group;
        mp_Group = nullptr;
        old->removeElement(keep);
    }
    if (group) {
        mp_Group = group;
        // The group may already hold the element when the change began on its side; adding it
        // again would list it twice.
        if (!group->hasElement(this))
            group->addElement(keep);
    }
}

// Fills in the sides that are not explicit and keeps the proportions. With a natural size of 50 by
// 20 and an explicit width of 100, the height becomes 100 / 50 * 20 = 40. With neither side
// explicit, the natural size is taken as it is. No event is fired.
void Element::sizeFromNatural(float naturalWidth, float naturalHeight)
{
    if (m_ExplicitWidth && m_ExplicitHeight)
        return;
    if (m_ExplicitWidth) {
        // Avoids dividing by zero: without a natural width the height keeps its old value.
        if (naturalWidth > 0.0f)
            *mp_Height = *mp_Width / naturalWidth * naturalHeight;
    } else if (m_ExplicitHeight) {
        if (naturalHeight > 0.0f)
            *mp_Width = *mp_Height / naturalHeight * naturalWidth;
    } else {
        storeSize(naturalWidth, naturalHeight);
    }
}

// Reads exactly one token, so the element must be empty; even whitespace before the end tag gives
// false.
bool Element::readEndTag(QXmlStreamReader &reader, const QString &tag)
{
    reader.readNext();
    return reader.isEndElement() && reader.name() == tag;
}

// Text inside nested tags is included and the outer whitespace is cut off. The reader is left on
// the end tag, and false means it stopped elsewhere, with the text already overwritten.
bool Element::readText(QXmlStreamReader &reader, const QString &tag, QString *text)
{
    *text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    return reader.isEndElement() && reader.name() == tag;
}

void Element::loadDefaultAttributes(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    // Returns false for a missing attribute, so the member concerned keeps the value it had
    // before.
    const auto text = [&attributes](const char *name, QString *value) {
        if (!attributes.hasAttribute(QLatin1String(name)))
            return false;
        *value = attributes.value(QLatin1String(name)).toString();
        return true;
    };
    QString value;
    if (text("x", &value))
        *mp_X = xml::toFloat(value);
    if (text("y", &value))
        *mp_Y = xml::toFloat(value);
    // Width and height use the setters, unlike the other attributes, because a size found in the
    // file must also set its explicit flag.
    if (text("width", &value))
        setWidth(xml::toFloat(value));
    if (text("height", &value))
        setHeight(xml::toFloat(value));
    if (text("border-top", &value))
        *mp_BorderTop = xml::toFloat(value);
    if (text("border-right", &value))
        *mp_BorderRight = xml::toFloat(value);
    if (text("border-bottom", &value))
        *mp_BorderBottom = xml::toFloat(value);
    if (text("border-left", &value))
        *mp_BorderLeft = xml::toFloat(value);
    if (text("border-style", &value)) {
        // An unknown style text is ignored and the current style stays.
        const auto found = borderStyles().find(value);
        if (found != borderStyles().end())
            *mp_BorderStyle = found.value();
    }
    if (text("border-color", &value))
        xml::readColor(value, mp_BorderColor);
    if (text("bgcolor", &value))
        xml::readColor(value, mp_BackgroundColor);
    if (text("id", &value))
        m_Id = value;
    // Only the exact text "false" hides the element; any other value, such as "0", makes it
    // visible.
    if (text("visible", &value))
        *mp_Visible = value != QLatin1String("false");
    if (text("name", &value))
        *mp_Name = value;
}

// Writes mostly what differs from the defaults, so an attribute left out comes back as its default
// in a newly made element. Zero positions and border widths that are not above zero are skipped.
void Element::saveDefaultAttributes(QXmlStreamWriter &writer) const
{
    if (*mp_X != 0.0f)
        writer.writeAttribute(QStringLiteral("x"), xml::number(*mp_X));
    if (*mp_Y != 0.0f)
        writer.writeAttribute(QStringLiteral("y"), xml::number(*mp_Y));
    // A width that was computed from the content is not written; otherwise loading would turn it
    // into an explicit one.
    if (m_ExplicitWidth)
        writer.writeAttribute(QStringLiteral("width"), xml::number(*mp_Width));
    if (m_ExplicitHeight)
        writer.writeAttribute(QStringLiteral("height"), xml::number(*mp_Height));
    if (*mp_BorderTop > 0.0f)
        writer.writeAttribute(QStringLiteral("border-top"), xml::number(*mp_BorderTop));
    if (*mp_BorderRight > 0.0f)
        writer.writeAttribute(QStringLiteral("border-right"), xml::number(*mp_BorderRight));
    if (*mp_BorderBottom > 0.0f)
        writer.writeAttribute(QStringLiteral("border-bottom"), xml::number(*mp_BorderBottom));
    if (*mp_BorderLeft > 0.0f)
        writer.writeAttribute(QStringLiteral("border-left"), xml::number(*mp_BorderLeft));
    // "none" is written too, and a transparent border colour as the number 0: the reader's
    // defaults are a solid black border, which a form without them would get back.
    if (borderStyles().key(*mp_BorderStyle, QString()).size() > 0)
        writer.writeAttribute(QStringLiteral("border-style"), borderStyles().key(*mp_BorderStyle));
    // Tests validity only, so a transparent border color is written as well, unlike the
    // background, which has its own test.
    if (mp_BorderColor->isValid())
        writer.writeAttribute(QStringLiteral("border-color"), xml::colorText(*mp_BorderColor));
    if (xml::isWrittenColor(*mp_BackgroundColor))
        writer.writeAttribute(QStringLiteral("bgcolor"), xml::colorText(*mp_BackgroundColor));
    if (!m_Id.isEmpty())
        writer.writeAttribute(QStringLiteral("id"), m_Id);
    if (!*mp_Visible)
        writer.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
    if (!mp_Name->isEmpty())
        writer.writeAttribute(QStringLiteral("name"), *mp_Name);
}

} // namespace report
} // namespace diagram
} // namespace qel
