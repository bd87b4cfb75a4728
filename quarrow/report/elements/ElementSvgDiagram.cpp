#include "quarrow/report/elements/ElementSvgDiagram.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/XmlExactText.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/DiagramModel.h"
#include "quarrow/report/elements/ElementFactory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <QTimer>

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

// The copy shows the same picture and holds no diagram. Copied while the source's picture
// waits to be drawn (so on the application thread, where the source lives), it waits too
// and takes the source's picture once drawn: saved meanwhile it would keep none for good.
ElementSvgDiagram::ElementSvgDiagram(const ElementSvgDiagram &other)
    : ElementSvgBase(other), m_Pending(other.m_Pending)
{
    if (!m_Pending)
        return;
    // A pending source is held by its own retry, so the handle taken here never drops it.
    mp_DrawnBy = other.mp_DrawnBy ? other.mp_DrawnBy.get() : &other;
    takeDrawnLater();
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
    mp_DrawnBy.release();
    if (mp_Diagram)
        render();
    else
        m_Pending = false;
}

void ElementSvgDiagram::render(bool measure)
{
    // Drawn under one reading of the collision results. On the application thread a run
    // may hold them (it deletes and writes the steps on its own thread): nothing is drawn
    // from results that cannot be read, the picture shown so far stays, and the diagram is
    // measured and drawn again shortly after. Off it the reading takes nothing: the report
    // command holds the results for its whole work.
    const qel::diagram::model::CollisionReading reading(mp_Diagram->getModel().get());
    if (!reading.granted()) {
        m_Pending = reading.retryable();
        if (m_Pending)
            renderLater();
        return;
    }
    m_Pending = false;
    if (measure) {
        // As a live diagram follows its results: its steps and scale too were taken from
        // the results that could not be read.
        mp_Diagram->updateRangeLimit();
        if (mp_Diagram->getModel())
            mp_Diagram->getModel()->reapplyScalling();
        mp_Diagram->calculatePaintBaseValues();
    }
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

void ElementSvgDiagram::renderLater()
{
    // The element stays while it waits; a diagram exchanged meanwhile was drawn already.
    const qel::util::VyrPointer<ElementSvgDiagram> self(this);
    qel::diagram::diagrams::Diagram *diagram = mp_Diagram;
    QTimer::singleShot(RetryMilliseconds, QCoreApplication::instance(), [self, diagram] {
        if (self->mp_Diagram == diagram)
            self->render(true);
    });
}

void ElementSvgDiagram::takeDrawnLater()
{
    const qel::util::VyrPointer<ElementSvgDiagram> self(this);
    QTimer::singleShot(RetryMilliseconds, QCoreApplication::instance(), [self] {
        if (!self->mp_DrawnBy)
            return; // given a diagram of its own meanwhile
        if (self->mp_DrawnBy->m_Pending) {
            self->takeDrawnLater();
            return;
        }
        const QByteArray drawn = self->mp_DrawnBy->getSvgData();
        self->mp_DrawnBy.release();
        self->m_Pending = false;
        self->setSvgData(drawn);
    });
}

bool ElementSvgDiagram::saveInternal(QXmlStreamWriter &writer) const
{
    const bool saved = ElementSvgBase::saveInternal(writer);
    // The picture is not yet the diagram's: a form saved now would keep it for good.
    if (m_Pending) {
        QEL_LOG(qel::log::Warning, "report",
                "The diagram is not saved: it is drawn once the running command lets go of its collision results. "
                "Save again then.");
        return false;
    }
    return saved;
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
