#include "quarrow/report/elements/ElementSvgDiagram.h"

#include "kernel/util/io/XmlExactText.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/report/elements/ElementFactory.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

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

ElementSvgDiagram::ElementSvgDiagram() : ElementSvgBase(QStringLiteral("svgdiagram"), QStringLiteral("SVG-Diagram"))
{
}

// The copy shows the same picture and holds no diagram.
ElementSvgDiagram::ElementSvgDiagram(const ElementSvgDiagram &other) : ElementSvgBase(other)
{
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
    // A model's name with a control character is drawn as it is.
    setSvgData(qel::io::xmlHoldableUtf8(buffer.data()));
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

} // namespace report
} // namespace diagram
} // namespace qel
