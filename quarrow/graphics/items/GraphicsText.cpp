#include "quarrow/graphics/items/GraphicsText.h"

#include "quarrow/report/elements/ClosedTextDocument.h"

#include <QFontInfo>
#include <QGraphicsSceneMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

namespace {

/// Whether the painter writes SVG. Qt's SVG writer gives a font sized in points the size
/// points × the writer's resolution / 72 in the units the text is drawn in, whatever
/// resolution the text was laid out at; a font sized in pixels keeps its pixels.
bool paintsSvg(const QPainter *painter)
{
    const QPaintEngine *engine = painter->paintEngine();
    return engine && engine->type() == QPaintEngine::SVG;
}

/// The format with its font sized in the whole pixels the layout draws it with, which
/// leaves the layout as it is.
QTextCharFormat inLayoutPixels(QTextCharFormat format)
{
    const int pixels = QFontInfo(format.font()).pixelSize();
    format.clearProperty(QTextFormat::FontPointSize);
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    format.setProperty(QTextFormat::FontPixelSize, pixels);
    return format;
}

/// Gives every font sized in points its size in layout pixels, for the SVG writer.
void sizeFontsInPixels(QTextDocument &document)
{
    struct Change
    {
        int from;
        int to;
        QTextCharFormat format;
        bool block;
    };
    // Collected first: changing formats merges and splits the fragments being walked.
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.charFormat().hasProperty(QTextFormat::FontPixelSize))
            changes.push_back({block.position(), block.position(), inLayoutPixels(block.charFormat()), true});
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().hasProperty(QTextFormat::FontPixelSize))
                changes.push_back({fragment.position(), fragment.position() + fragment.length(),
                                   inLayoutPixels(fragment.charFormat()), false});
        }
    }
    QTextCursor cursor(&document);
    for (const Change &change : changes) {
        cursor.setPosition(change.from);
        if (change.block) {
            cursor.setBlockCharFormat(change.format);
            continue;
        }
        cursor.setPosition(change.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

} // namespace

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
    if (paintsSvg(painter))
        sizeFontsInPixels(document);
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
