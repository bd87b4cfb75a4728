/*
 * Turns geometry changes of an item into two hooks, positionChanged and sizeChanged, which derived
 * items override to store them. It also makes, replaces and deletes the sizing item that
 * accompanies a selection.
 */
#include "quarrow/graphics/GraphicsItem.h"

#include <QGraphicsScene>
#include <QPointer>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

namespace {

// qFuzzyCompare alone never finds 0 equal to 0.
bool sameLength(qreal a, qreal b)
{
    return qFuzzyIsNull(a - b) || qFuzzyCompare(a, b);
}

} // namespace

GraphicsItem::GraphicsItem(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    // Without this flag Qt would not report moves to itemChange, and positionChanged would never
    // run.
    setFlag(ItemSendsGeometryChanges);
}

GraphicsItem::~GraphicsItem()
{
    dropSizeable();
}

void GraphicsItem::setRect(const QRectF &rect)
{
    // Has to come before m_Rect changes, since the scene still needs the old bounds.
    prepareGeometryChange();
    const QSizeF oldSize = m_Rect.size();
    m_Rect = QRectF(QPointF(0, 0), rect.size());
    // setPos reports the position through itemChange, so positionChanged runs before sizeChanged,
    // with m_Rect already new.
    if (rect.topLeft() != pos())
        setPos(rect.topLeft());
    if (!sameLength(oldSize.width(), rect.width()) || !sameLength(oldSize.height(), rect.height()))
        sizeChanged(rect.size());
}

void GraphicsItem::select(bool selected)
{
    setSelected(selected);
    dropSizeable();
    if (!selected)
        return;
    mp_Sizeable = createSizeable();
    if (mp_Sizeable && scene())
        scene()->addItem(mp_Sizeable);
}

bool GraphicsItem::runEditor(const std::function<void()> &edit)
{
    const QPointer<QGraphicsScene> before(scene());
    // Taken before the editor runs, as the item may be gone afterwards.
    const void *self = static_cast<const QGraphicsItem *>(this);
    edit();
    if (!before)
        return false;
    // Compared as addresses only: a deleted item is never touched.
    for (QGraphicsItem *item : before->items()) {
        if (static_cast<const void *>(item) == self) {
            update();
            return true;
        }
    }
    return false;
}

void GraphicsItem::dropSizeable()
{
    if (!mp_Sizeable)
        return;
    // Taken out of the scene first, then deleted, as the item owns it.
    if (mp_Sizeable->scene())
        mp_Sizeable->scene()->removeItem(mp_Sizeable);
    delete mp_Sizeable;
    mp_Sizeable = nullptr;
}

QVariant GraphicsItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged)
        positionChanged(value.toPointF());
    return QGraphicsItem::itemChange(change, value);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
