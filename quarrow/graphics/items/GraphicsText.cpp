#include "quarrow/graphics/items/GraphicsText.h"

#include "quarrow/report/elements/ClosedTextDocument.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTextDocument>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsText::GraphicsText(const qel::util::VyrPointer<ElementText> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Text(element)
{
}

void GraphicsText::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    const QTextDocument *source = m_Text->getDocument();
    if (!source)
        return;
    const QRectF r = getContentRect();
    // Never a plain QTextDocument: it would read images named in the HTML from files.
    ClosedTextDocument document;
    document.setDocumentMargin(0);
    document.setUseDesignMetrics(true);
    document.setHtml(source->toHtml(QByteArray()));
    const QRectF layout(0, 0, r.width() / TextUnit, r.height() / TextUnit);
    document.setTextWidth(layout.width());
    painter->save();
    painter->setClipRect(r, Qt::IntersectClip);
    painter->translate(r.topLeft());
    painter->scale(TextUnit, TextUnit);
    document.drawContents(painter, layout);
    painter->restore();
}

void GraphicsText::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    const qel::util::VyrPointer<ElementText> text = m_Text;
    runEditor([text] { text->editText(); });
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
