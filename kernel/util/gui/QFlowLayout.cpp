/*
 * Places items in rows, starting a new row when the next item would not fit. The height depends on
 * the width, so heightForWidth and setGeometry both run doLayout, the first only to measure and
 * the second to move the items. Sharing that one pass keeps the reported height in step with the
 * real placement. Spacing comes from the constructor or, if negative, from the parent through
 * smartSpacing.
 */
#include "kernel/util/gui/QFlowLayout.h"

#include <QWidget>

namespace qel {
namespace gui {

QFlowLayout::QFlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_HSpacing(hSpacing), m_VSpacing(vSpacing)
{
    // A negative margin leaves the contents margins at their default.
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

QFlowLayout::QFlowLayout(int margin, int hSpacing, int vSpacing) : m_HSpacing(hSpacing), m_VSpacing(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

QFlowLayout::~QFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void QFlowLayout::addItem(QLayoutItem *item)
{
    m_Items.append(item);
}

int QFlowLayout::horizontalSpacing() const
{
    return m_HSpacing >= 0 ? m_HSpacing : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int QFlowLayout::verticalSpacing() const
{
    return m_VSpacing >= 0 ? m_VSpacing : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int QFlowLayout::count() const
{
    return m_Items.size();
}

QLayoutItem *QFlowLayout::itemAt(int index) const
{
    // value() returns null for an index out of range, as callers that walk a layout until null
    // expect.
    return m_Items.value(index);
}

QLayoutItem *QFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_Items.size())
        return nullptr;
    return m_Items.takeAt(index);
}

Qt::Orientations QFlowLayout::expandingDirections() const
{
    return {};
}

bool QFlowLayout::hasHeightForWidth() const
{
    return true;
}

int QFlowLayout::heightForWidth(int width) const
{
    // The height of 0 does no harm, because doLayout wraps by width alone.
    return doLayout(QRect(0, 0, width, 0), true);
}

void QFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize QFlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize QFlowLayout::minimumSize() const
{
    QSize size;
    // Only the largest single item counts, since all others can wrap to rows of their own; the
    // height for a given width comes from heightForWidth.
    for (const QLayoutItem *item : m_Items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int QFlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_Items) {
        // Empty items, such as those of hidden widgets, take neither room nor spacing.
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        int spaceX = horizontalSpacing();
        int spaceY = verticalSpacing();
        if (QWidget *widget = item->widget()) {
            // Still negative means that neither the constructor nor the parent gave a value, so
            // the item's own style is asked.
            if (spaceX < 0)
                spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                        Qt::Horizontal);
            if (spaceY < 0)
                spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                        Qt::Vertical);
        }
        spaceX = qMax(0, spaceX);
        spaceY = qMax(0, spaceY);
        // Includes the gap after the item, which the wrap test takes off again. In a row 100 wide
        // with gap 10, items 40 wide end at 40 and 90; the third would end at 140 and wraps to x
        // 0.
        int nextX = x + hint.width() + spaceX;
        // Wrap unless this is the row's first item (an item wider than the row keeps its row).
        if (nextX - spaceX > area.right() + 1 && rowHeight > 0) {
            x = area.x();
            y += rowHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            // Marks the new row as still without items, so that its first item cannot wrap again.
            rowHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // The last row has no gap below it. Two rows 20 high with a gap of 5 and no margins give 45;
    // subtracting rect.y() makes the result independent of where the layout sits.
    return y + rowHeight - rect.y() + margins.bottom();
}

int QFlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // The parent of a layout is either a widget or another layout, so the cast holds here; a
    // nested layout takes over the outer one's spacing.
    return static_cast<QLayout *>(owner)->spacing();
}

} // namespace gui
} // namespace qel
