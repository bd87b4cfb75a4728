/*
 * Shows a colour as the background of a focusable frame and lets the user change it by mouse or
 * keyboard. Both event handlers lead to chooseColor, whose result goes through selectColor, the
 * one place that emits colorSelected. setColor only updates the display.
 */
#include "kernel/util/gui/QColorFrame.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qel {
namespace gui {

QColorFrame::QColorFrame(QWidget *parent) : QColorFrame(Qt::white, parent) {}

QColorFrame::QColorFrame(const QColor &color, QWidget *parent) : QFrame(parent), m_Color(color)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    applyColor();
}

void QColorFrame::setColor(const QColor &color)
{
    m_Color = color;
    applyColor();
}

QSize QColorFrame::sizeHint() const
{
    return QSize(40, 20);
}

void QColorFrame::chooseColor()
{
    QColorDialog::ColorDialogOptions options;
    if (m_Alpha)
        options |= QColorDialog::ShowAlphaChannel;
    const QColor chosen = QColorDialog::getColor(m_Color, this, tr("Select color"), options);
    // A cancelled dialog returns an invalid colour, which leaves the swatch as it is.
    if (chosen.isValid())
        selectColor(chosen);
}

void QColorFrame::selectColor(const QColor &color)
{
    if (!color.isValid())
        return;
    // Set before the signal, so that slots reading getColor() see the new colour.
    setColor(color);
    emit colorSelected(m_Color, mp_Data);
}

void QColorFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the frame does not open the dialog, so the user can still back out after
    // pressing.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && isEnabled())
        chooseColor();
    QFrame::mouseReleaseEvent(event);
}

void QColorFrame::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && isEnabled()) {
        chooseColor();
        return;
    }
    QFrame::keyPressEvent(event);
}

void QColorFrame::applyColor()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_Color);
    setPalette(palette);
    // Alpha is named only when it matters: opaque red gives #ff0000, red with alpha 128 gives
    // #80ff0000.
    setToolTip(m_Color.name(m_Color.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb));
}

} // namespace gui
} // namespace qel
