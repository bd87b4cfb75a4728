/*
 * Two decorators: one fills the area behind the wrapped diagram, the other adds a line of text and
 * claims top margin for it. Each copies its bound option slots in updateParameters; the headline
 * then measures its text in calculatePaintBaseValues, so the two must run in that order, and both
 * getMarginTop and the painting rely on the result.
 */
#include "quarrow/diagrams/decorators/Background.h"

#include "quarrow/diagrams/DiagramOptions.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

namespace qel {
namespace diagram {
namespace diagrams {

Background::Background(Diagram *wrapped) : DiagramDecorator(wrapped)
{
    mp_TypeInfo = &typeid(Background);
    mp_Options->setParameterSetName(QStringLiteral("Background options"));
    addColorOption(mp_Options, QCoreApplication::translate("Diagram", "Background color"),
                   QCoreApplication::translate("Diagram", "The background color of the diagram"), Qt::white,
                   &mp_Color);
}

void Background::doThePainting(QPainter *painter)
{
    if (m_Color.isValid() && m_Color.alpha() != 0) {
        // This size covers the margins of the wrapped layers but not those of decorators further
        // out. The fill has to come before the wrapped painting, which it would otherwise cover.
        const QSize size = getSize();
        painter->fillRect(0, 0, size.width(), size.height(), m_Color);
    }
    mp_Wrapped->doThePainting(painter);
}

void Background::updateParameters()
{
    DiagramDecorator::updateParameters();
    takeOption(mp_Color, m_Color);
}

HeadLine::HeadLine(Diagram *wrapped) : DiagramDecorator(wrapped)
{
    mp_TypeInfo = &typeid(HeadLine);
    mp_Options->setParameterSetName(QStringLiteral("Headline options"));
    addOption<QString>(mp_Options, QCoreApplication::translate("Diagram", "Headline"),
                       QCoreApplication::translate("Diagram", "The Headline to display on top of the diagram."),
                       QString(), &mp_Text);
    addColorOption(mp_Options, QCoreApplication::translate("Diagram", "Headline text color"),
                   QCoreApplication::translate("Diagram", "The Headline color."), Qt::black, &mp_TextColor);
}

double HeadLine::getMarginTop()
{
    // A text 12 pixels high adds 2 * 2 + 12 = 16. Once measured, an empty text makes both parts 0
    // and no strip is reserved.
    return mp_Wrapped->getMarginTop() + 2 * m_Inset + m_TextHeight;
}

void HeadLine::calculatePaintBaseValues()
{
    DiagramDecorator::calculatePaintBaseValues();
    if (m_Text.isEmpty()) {
        m_Inset = 0;
        m_TextHeight = 0;
    } else {
        m_Inset = 2.0;
        m_TextHeight = QFontMetrics(getFont()).height();
    }
}

void HeadLine::doThePainting(QPainter *painter)
{
    mp_Wrapped->doThePainting(painter);
    if (m_Text.isEmpty())
        return;
    const QSize size = mp_Wrapped->getSize();
    // Diagram::paint has already set getFont on the painter, so this width belongs to the same
    // font that calculatePaintBaseValues measured.
    const double w = painter->fontMetrics().horizontalAdvance(m_Text);
    painter->save();
    painter->setPen(QPen(QBrush(m_TextColor, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->translate(size.width() * 0.5, size.height() - m_Inset - m_TextHeight * 0.5);
    // Undoes the y flip of Diagram::paint so that the letters stand upright. A text 80 pixels wide
    // then starts 40 left of the centre.
    painter->scale(1, -1);
    painter->drawText(int(-w * 0.5), int(-m_TextHeight * 0.5), m_Text);
    painter->restore();
}

void HeadLine::updateParameters()
{
    DiagramDecorator::updateParameters();
    takeOption(mp_Text, m_Text);
    takeOption(mp_TextColor, m_TextColor);
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
