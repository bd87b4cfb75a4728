#include "quarrow/report/elements/ElementSvgDiagram.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/elements/ElementSvg.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <mutex>

namespace qel {
namespace diagram {
namespace report {

bool ElementSvgDiagram::m_Registered =
    ElementFactory::getInstance()->registerElement(QStringLiteral("svgdiagram"), &ElementSvgDiagram::create);

namespace {
std::mutex g_EditorMutex;
ElementSvgDiagram::DiagramEditor &editorSlot()
{
    static ElementSvgDiagram::DiagramEditor editor;
    return editor;
}
} // namespace

void ElementSvgDiagram::setDiagramEditor(DiagramEditor editor)
{
    std::lock_guard<std::mutex> lock(g_EditorMutex);
    editorSlot() = std::move(editor);
}

ElementSvgDiagram::ElementSvgDiagram() : Element(QStringLiteral("SVG-Diagram"), QString()), mp_Renderer(new QSvgRenderer())
{
}

ElementSvgDiagram::ElementSvgDiagram(const ElementSvgDiagram &other) : Element(other), mp_Renderer(new QSvgRenderer())
{
    setSvgData(other.m_SvgData);
}

ElementSvgDiagram::~ElementSvgDiagram()
{
    delete mp_Diagram;
}

Element *ElementSvgDiagram::create()
{
    return new ElementSvgDiagram();
}

Element *ElementSvgDiagram::clone() const
{
    return new ElementSvgDiagram(*this);
}

bool ElementSvgDiagram::setSvgData(const QByteArray &data)
{
    if (!ElementSvg::loadSvg(mp_Renderer.get(), &m_SvgData, data))
        return false;
    adjustSize();
    return true;
}

void ElementSvgDiagram::adjustSize()
{
    if (!m_SvgData.isEmpty()) {
        const QSizeF size = ElementSvg::naturalSize(mp_Renderer.get());
        sizeFromNatural(float(size.width()), float(size.height()));
    }
    informChanged();
}

void ElementSvgDiagram::setDiagram(qel::diagram::diagrams::Diagram *diagram)
{
    if (diagram == mp_Diagram)
        return;
    mp_Diagram = diagram;
    if (mp_Diagram)
        render();
}

void ElementSvgDiagram::render()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    QPainter painter;
    if (painter.begin(&generator)) {
        mp_Diagram->paint(&painter);
        painter.end();
    }
    setSvgData(buffer.data());
}

void ElementSvgDiagram::editDiagram()
{
    if (!mp_Diagram)
        return;
    DiagramEditor editor;
    {
        std::lock_guard<std::mutex> lock(g_EditorMutex);
        editor = editorSlot();
    }
    if (!editor)
        return;
    qel::diagram::diagrams::Diagram *edited = editor(mp_Diagram);
    if (!edited)
        return;
    edited->updateRangeLimit();
    useExplicitWidth(false);
    // The dialog disposes of the diagrams it does not hand out; the held one is dropped
    // without deleting it, since it may be the one handed back.
    mp_Diagram = nullptr;
    setDiagram(edited);
}

bool ElementSvgDiagram::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    QString text;
    const bool ended = readText(reader, QStringLiteral("svgdiagram"), &text);
    if (!text.isEmpty())
        setSvgData(QByteArray::fromBase64(text.toLatin1()));
    return ended;
}

bool ElementSvgDiagram::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("svgdiagram"));
    saveDefaultAttributes(writer);
    writer.writeCharacters(QString::fromLatin1(m_SvgData.toBase64()));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
