/*
 * Keeps one rich text in step across three places: the string behind mp_Text, the CSS in m_Style,
 * and the QTextDocument laid out from both. Each edit follows the same path: the string or style
 * is changed, updateHtmlText rebuilds the document, and adjustSize turns its laid-out pixels into
 * the millimetre frame. The order matters, because adjustSize measures only what the document
 * already holds. Edits through the parameter arrive in parameterChanged, while the setters write
 * through mp_Text directly and do their own follow-up.
 */
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/scripts/ScriptText.h"

#include "quarrow/report/elements/ClosedTextDocument.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/elements/FunctionParameter.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <QPaintDevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {

bool ElementText::m_Registered = ElementFactory::getInstance()->registerElement(QStringLiteral("text"), &ElementText::create);

namespace {

// Read when an element creates its parameter, so a factory installed later does not reach elements
// that already exist.
std::atomic<qel::main::ParameterPanelFactory *> g_TextPanelFactory{nullptr};

QTextDocument *newDocument()
{
    // Qt's default margin would be counted into the measured size; with 0 the frame fits the text
    // itself.
    auto *document = new ClosedTextDocument();
    document->setDocumentMargin(0);
    document->setUseDesignMetrics(true);
    return document;
}

} // namespace

void ElementText::setTextPanelFactory(qel::main::ParameterPanelFactory *factory)
{
    g_TextPanelFactory = factory;
}

ElementText::ElementText() : Element(QStringLiteral("Text"), QString()), mp_Document(newDocument())
{
    createParameters(QString());
    updateHtmlText();
}

// The copy gets its own document and parameter: the change function captures this, so sharing the
// source's parameter would notify the wrong element. createParameters comes first because
// updateHtmlText dereferences mp_Text.
ElementText::ElementText(const ElementText &other)
    : Element(other), m_Style(other.m_Style), mp_Document(newDocument())
{
    createParameters(*other.mp_Text);
    updateHtmlText();
}

ElementText::~ElementText() = default;

void ElementText::createParameters(const QString &text)
{
    auto *parameter = new FunctionParameter<QString>(QStringLiteral("text"), QStringLiteral("noDesc"), QString(), true,
                                                     g_TextPanelFactory.load());
    parameter->registerFunction(new FunctionParameter<QString>::Function(
        [this](qel::main::AbstractParameter *changed) { parameterChanged(changed); }));
    bindParameter(&mp_Text, QStringLiteral("Others"), parameter, text);
}

Element *ElementText::create()
{
    return new ElementText();
}

QObject *ElementText::createScriptObject()
{
    return new ScriptText(this);
}

Element *ElementText::clone() const
{
    return new ElementText(*this);
}

void ElementText::updateHtmlText()
{
    const QString &text = *mp_Text;
    // A whole document is used as it is, and m_Style has no effect on it. Everything else counts
    // as a fragment and is wrapped with the style, or with 10pt Arial when none is set.
    if (text.toLower().startsWith(QLatin1String("<html>")) || text.startsWith(QLatin1String("<!DOCTYPE"))) {
        mp_Document->setHtml(text);
        return;
    }
    // The style is escaped: a quote in it cannot end the attribute and add markup.
    const QString style = m_Style.isEmpty() ? QStringLiteral("font: 10pt Arial;") : m_Style;
    mp_Document->setHtml(QStringLiteral("<html><div style=\"") + style.toHtmlEscaped() + QStringLiteral("\">") + text +
                         QStringLiteral("</div></html>"));
}

void ElementText::setText(const QString &text)
{
    *mp_Text = text;
    updateHtmlText();
    adjustSize();
}

void ElementText::setStyle(const QString &style)
{
    if (style == m_Style)
        return;
    m_Style = style;
    updateHtmlText();
    adjustSize();
}

void ElementText::setStyledText(const QString &text, const QString &style)
{
    m_Style = style;
    *mp_Text = text;
    updateHtmlText();
    adjustSize();
}

bool ElementText::saveChanges(const QTextDocument *document)
{
    if (!document)
        return false;
    *mp_Text = document->toHtml();
    // The HTML from toHtml already carries the formatting and starts with a DOCTYPE, so the style
    // would no longer apply; clearing it also keeps it out of the saved attributes.
    m_Style.clear();
    updateHtmlText();
    adjustSize();
    return true;
}

void ElementText::parameterChanged(qel::main::AbstractParameter *)
{
    m_Style.clear();
    updateHtmlText();
    adjustSize();
}

void ElementText::setPaintDevice(QPaintDevice *device)
{
    if (device == getPaintDevice())
        return;
    // millimetresPerPixel asks the layout for the device, not the element, so both have to be
    // given it.
    mp_Document->documentLayout()->setPaintDevice(device);
    Element::setPaintDevice(device);
}

// The vertical resolution serves both directions, which takes pixels as square: 1000 pixels over
// 250 mm give 0.25 mm per pixel.
double ElementText::millimetresPerPixel() const
{
    const QPaintDevice *device = mp_Document->documentLayout()->paintDevice();
    if (!device || device->height() <= 0 || device->heightMM() <= 0)
        return FallbackMillimetresPerPixel;
    return double(device->heightMM()) / double(device->height());
}

void ElementText::adjustSize()
{
    const double m = millimetresPerPixel();
    if (isExplicitWidth() && isExplicitHeight()) {
        // Nothing derived.
    } else if (isExplicitWidth()) {
        mp_Document->setTextWidth(-1);
        // At 0.25 mm per pixel a width of 50 mm wraps the text at 200 pixels; a resulting height
        // of 80 pixels is stored as 20 mm.
        mp_Document->setTextWidth(getWidth() / m);
        storeSize(getWidth(), float(mp_Document->size().height() * m));
    } else if (isExplicitHeight()) {
        mp_Document->setTextWidth(-1);
        mp_Document->setPageSize(QSizeF(-1, std::floor(qBound(0.0, getHeight() / m, 1.0e7))));
        storeSize(float(mp_Document->idealWidth() * m), getHeight());
    } else {
        // QTextDocument::adjustSize picks a wrapping width of its own; -1 lifts it again, so the
        // frame is as wide as the longest unwrapped line.
        mp_Document->adjustSize();
        mp_Document->setTextWidth(-1);
        storeSize(float(mp_Document->idealWidth() * m), float(mp_Document->size().height() * m));
    }
    // Sent even when both sizes are explicit, since the text may have changed inside an unchanged
    // frame.
    informChanged();
}

bool ElementText::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    // Attributes belong to the start tag, so they are read before readText moves the reader on.
    if (reader.attributes().hasAttribute(QLatin1String("style")))
        m_Style = reader.attributes().value(QLatin1String("style")).toString();
    QString text;
    const bool ended = readText(reader, QStringLiteral("text"), &text);
    *mp_Text = text;
    updateHtmlText();
    adjustSize();
    return ended;
}

bool ElementText::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("text"));
    saveDefaultAttributes(writer);
    if (!m_Style.isEmpty())
        writer.writeAttribute(QStringLiteral("style"), m_Style);
    // writeCDATA splits a text containing the CDATA end mark into several sections, so any HTML
    // can be written.
    writer.writeCDATA(*mp_Text);
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel

