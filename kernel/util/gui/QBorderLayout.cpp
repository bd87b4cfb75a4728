/*
 * Arranges layout items in five regions, all kept in one list in adding order, each tagged with
 * its position. setGeometry cuts strips off the available area, first North and South, then West
 * and East, and gives the rest to the centre. calculateSize adds up the same strips and gaps to
 * report the size the layout needs, so the two must be changed together. The layout owns its items
 * until takeAt hands them out.
 */
#include "kernel/util/gui/QBorderLayout.h"

#include <QWidget>
#include <QWidgetItem>

namespace qel {
namespace gui {

QBorderLayout::QBorderLayout(QWidget *parent, int margin, int spacing) : QLayout(parent)
{
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

QBorderLayout::QBorderLayout(int spacing)
{
    setSpacing(spacing);
}

QBorderLayout::~QBorderLayout()
{
    // The base class does not delete the items, so this loop must; takeAt(0) returns null once the
    // list is empty. Deleting a QWidgetItem leaves its widget alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void QBorderLayout::addItem(QLayoutItem *item)
{
    add(item, Center);
}

void QBorderLayout::addWidget(QWidget *widget, Position position)
{
    // Must come before the new item is added, since it removes a widget that a layout already
    // manages from that layout.
    addChildWidget(widget);
    add(new QWidgetItem(widget), position);
}

void QBorderLayout::add(QLayoutItem *item, Position position)
{
    m_Entries.append(Entry{item, position});
    invalidate();
}

Qt::Orientations QBorderLayout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

bool QBorderLayout::hasHeightForWidth() const
{
    return false;
}

int QBorderLayout::count() const
{
    return m_Entries.size();
}

QLayoutItem *QBorderLayout::itemAt(int index) const
{
    return index >= 0 && index < m_Entries.size() ? m_Entries.at(index).item : nullptr;
}

QLayoutItem *QBorderLayout::takeAt(int index)
{
    if (index < 0 || index >= m_Entries.size())
        return nullptr;
    return m_Entries.takeAt(index).item;
}

int QBorderLayout::positionAt(int index) const
{
    return index >= 0 && index < m_Entries.size() ? m_Entries.at(index).position : -1;
}

QSize QBorderLayout::minimumSize() const
{
    return calculateSize(MinimumSize);
}

QSize QBorderLayout::sizeHint() const
{
    return calculateSize(SizeHint);
}

void QBorderLayout::setGeometry(const QRect &rect)
{
    // Stores the rectangle that contentsRect() below is computed from, so it has to come first.
    QLayout::setGeometry(rect);
    // spacing() can be negative when no value is set or inherited; unclamped, it would make
    // neighbours overlap.
    const int gap = qMax(0, spacing());
    const QRect area = contentsRect();
    int top = area.top();
    // QRect::bottom() is the last row inside, so one is added to get an exclusive edge: an area
    // 100 high at y 0 gives 100, not 99.
    int bottom = area.bottom() + 1;
    // North items from the top down, South items from the bottom up (in adding order
    // nearest the centre last).
    for (const Entry &entry : m_Entries) {
        if (entry.position != North)
            continue;
        const int h = entry.item->sizeHint().height();
        entry.item->setGeometry(QRect(area.left(), top, area.width(), h));
        top += h + gap;
    }
    // Walked backwards so that the last one added lies lowest. With A then B, each 10 high, no gap
    // and a bottom edge of 100, B gets y 90 and A gets y 80.
    for (int i = m_Entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_Entries.at(i);
        if (entry.position != South)
            continue;
        const int h = entry.item->sizeHint().height();
        bottom -= h;
        entry.item->setGeometry(QRect(area.left(), bottom, area.width(), h));
        bottom -= gap;
    }
    // Zero when the North and South strips use up the whole height; they keep their hinted heights
    // regardless.
    const int middleHeight = qMax(0, bottom - top);
    int left = area.left();
    int right = area.right() + 1;
    for (const Entry &entry : m_Entries) {
        if (entry.position != West)
            continue;
        const int w = entry.item->sizeHint().width();
        entry.item->setGeometry(QRect(left, top, w, middleHeight));
        left += w + gap;
    }
    for (int i = m_Entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_Entries.at(i);
        if (entry.position != East)
            continue;
        const int w = entry.item->sizeHint().width();
        right -= w;
        entry.item->setGeometry(QRect(right, top, w, middleHeight));
        right -= gap;
    }
    // In a 200 by 100 area at the origin with gap 5, North 20 high, South 10 high, West 30 wide
    // and East 40 wide, this is x 35, y 25, 120 wide and 60 high. Every centre item gets this same
    // rectangle.
    const QRect centre(left, top, qMax(0, right - left), middleHeight);
    for (const Entry &entry : m_Entries) {
        if (entry.position == Center)
            entry.item->setGeometry(centre);
    }
}

QSize QBorderLayout::calculateSize(SizeType type) const
{
    const int gap = qMax(0, spacing());
    int width = 0, height = 0;
    int middleWidth = 0, middleHeight = 0;
    for (const Entry &entry : m_Entries) {
        const QSize size = type == MinimumSize ? entry.item->minimumSize() : entry.item->sizeHint();
        switch (entry.position) {
        case North:
        case South:
            // Stacked strips add their heights, while the widest of them sets the width; the side
            // items below do the reverse.
            height += size.height() + gap;
            width = qMax(width, size.width());
            break;
        case West:
        case East:
            middleWidth += size.width() + gap;
            middleHeight = qMax(middleHeight, size.height());
            break;
        case Center:
            middleWidth += size.width();
            middleHeight = qMax(middleHeight, size.height());
            break;
        }
    }
    // The middle row and the North and South strips share one width, so the larger demand wins.
    width = qMax(width, middleWidth);
    height += middleHeight;
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

} // namespace gui
} // namespace qel
