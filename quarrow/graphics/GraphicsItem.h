#pragma once

#include "quarrow/QuarrowExport.h"

#include <QGraphicsItem>
#include <QRectF>

#include <functional>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// Base of the page and element items of a page scene. The bounding rectangle always has
/// its top-left at (0, 0); the item's position carries the offset (millimetres on the
/// page). Holds the display mode the scene gives it (1 printing, 2 viewing and export,
/// 3 editing) and, while selected in the editor, the sizing item it owns.
///
/// Thread: the GUI thread (or the thread printing or rendering a private copy).
class QUARROW_EXPORT GraphicsItem : public QGraphicsItem
{
public:
    explicit GraphicsItem(QGraphicsItem *parent = nullptr);
    ~GraphicsItem() override;

    QRectF boundingRect() const override { return m_Rect; }

    /// Stores the size, moves the item to rect's top-left and reports a size change.
    virtual void setRect(const QRectF &rect);
    virtual qreal getMinimumHeight() const { return 0; }
    virtual qreal getMinimumWidth() const { return 0; }
    virtual void sizeChanged(const QSizeF &size) { Q_UNUSED(size) }
    virtual void positionChanged(const QPointF &position) { Q_UNUSED(position) }
    /// The sizing item shown while selected; null: no handles.
    virtual QGraphicsItem *createSizeable() { return nullptr; }

    void setRect(qreal x, qreal y, qreal width, qreal height) { setRect(QRectF(x, y, width, height)); }
    void setMode(int mode) { m_Mode = mode; }
    int getMode() const { return m_Mode; }
    bool isProportional() const { return m_Proportional; }
    /// Selects or deselects the item and replaces its sizing item (made when selecting,
    /// added to the item's scene as a top-level item).
    void select(bool selected);
    QGraphicsItem *getSizeable() const { return mp_Sizeable; }
    /// Runs an editor that spins its own event loop (a modal dialog), then repaints the
    /// item. Meanwhile the scene may have been rebuilt and the item deleted: false then,
    /// and the caller touches nothing of the item any more.
    bool runEditor(const std::function<void()> &edit);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void dropSizeable();

    int m_Mode = 2;
    QRectF m_Rect;
    bool m_Proportional = false;
    QGraphicsItem *mp_Sizeable = nullptr;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
