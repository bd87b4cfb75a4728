/*
 * Text view with a progress line along its lower edge: progress stores the percentage and
 * repaints, and paintEvent draws the line over the text.
 */
#include "tolvern/gui/ProgressTextEdit.h"

#include <QPainter>

namespace tolvern {

ProgressTextEdit::ProgressTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_Brush(palette().brush(QPalette::Current, QPalette::Highlight))
{
}

void ProgressTextEdit::progress(int value)
{
    if (value == m_Percentage)
        return;
    m_Percentage = value;
    // repaint draws immediately, without waiting for the event loop.
    viewport()->repaint();
}

void ProgressTextEdit::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    if (m_Percentage <= 0)
        return;
    m_Percentage = qMin(m_Percentage, 100);
    // Measured on the viewport painted on, so the frame never hides the line.
    QPainter painter(viewport());
    painter.setPen(QPen(m_Brush, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int w = viewport()->width();
    const int h = viewport()->height();
    // At 40 percent of a 300 pixel wide viewport the line ends at 120.
    painter.drawLine(0, h - 2, w * m_Percentage / 100, h - 2);
}

} // namespace tolvern
