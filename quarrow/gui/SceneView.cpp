/*
 * Turns mouse and wheel input into panning, zooming and item double clicks on a page scene, and
 * fits the page into the window. User zooms go through zoomBy, which emits zoomedByUser; the
 * fitting methods do not, so a listener can tell the two apart. The drag handlers share
 * m_LastPress: a press sets it, each move advances it, and a null point means that no drag is
 * running.
 */
#include "quarrow/gui/SceneView.h"

#include "kernel/util/Logger.h"
#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/graphics/GraphicsScene.h"

#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

SceneView::SceneView(graphics::GraphicsScene *scene, QWidget *parent) : QGraphicsView(scene, parent), mp_Scene(scene)
{
}

graphics::GraphicsPage *SceneView::getPageItem() const
{
    // items() lists the topmost item first, so the last one is the lowest, where the page is
    // expected. If another item lies there the result is null; the whole scene is searched only
    // when nothing is under the centre.
    const QList<QGraphicsItem *> under = items(QPoint(viewport()->width() / 2, viewport()->height() / 2));
    if (!under.isEmpty()) {
        auto *page = dynamic_cast<graphics::GraphicsPage *>(under.last());
        if (!page)
            QEL_LOG(qel::log::Warning, "report", "Centered item is not the page.");
        return page;
    }
    if (!scene())
        return nullptr;
    for (QGraphicsItem *item : scene()->items()) {
        if (auto *page = dynamic_cast<graphics::GraphicsPage *>(item))
            return page;
    }
    return nullptr;
}

void SceneView::zoomBy(qreal power)
{
    // Powers add up over calls: 1 gives 1.125, -1 gives about 0.889, and the two cancel out.
    const qreal factor = std::pow(ZoomFactor, power);
    scale(factor, factor);
    emit zoomedByUser();
}

void SceneView::zoomIn()
{
    zoomBy(1);
}

void SceneView::zoomOut()
{
    zoomBy(-1);
}

QRectF SceneView::shownPageRect() const
{
    graphics::GraphicsPage *page = getPageItem();
    // A page of 200 by 300 gives 220 by 320. Without a page the null rectangle makes fitPage and
    // zoomToHeight do nothing.
    return page ? page->sceneBoundingRect().adjusted(-10, -10, 10, 10) : QRectF();
}

void SceneView::fitPage(Qt::AspectRatioMode mode)
{
    const QRectF shown = shownPageRect();
    if (!shown.isNull())
        fitInView(shown, mode);
}

void SceneView::zoomToWidth()
{
    // Expanding takes the larger of the two ratios: 100 by 200 in a window of 400 by 400 is scaled
    // by about 4, not 2, so the width fills the window and the height scrolls.
    fitPage(Qt::KeepAspectRatioByExpanding);
}

void SceneView::zoomToPage()
{
    fitPage(Qt::KeepAspectRatio);
}

void SceneView::zoomToHeight()
{
    const QRectF shown = shownPageRect();
    if (shown.height() <= 0 || viewport()->height() <= 0)
        return;
    const qreal height = viewport()->height();
    qreal factor = height / shown.height();
    // Wider than the window: the horizontal scroll bar takes its part of the height.
    if (shown.width() * factor > viewport()->width() && horizontalScrollBar()->isHidden())
        factor = qMax<qreal>(1, height - horizontalScrollBar()->sizeHint().height()) / shown.height();
    // Drops any earlier zoom, as scale multiplies the current transform.
    resetTransform();
    scale(factor, factor);
    centerOn(shown.center());
    // Comes after centerOn, which would otherwise move the view back to the page's middle.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

void SceneView::mousePressEvent(QMouseEvent *event)
{
    QGraphicsView::mousePressEvent(event);
    // Tests for exactly one held button, so pressing a second one during a drag ends it.
    if (event->buttons() == Qt::MiddleButton) {
        m_LastPress = event->pos();
        viewport()->setCursor(Qt::SizeVerCursor);
        event->accept();
    } else if (event->buttons() == Qt::LeftButton) {
        m_LastPress = event->pos();
        viewport()->setCursor(Qt::SizeAllCursor);
    } else {
        m_LastPress = QPoint();
    }
}

void SceneView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (m_LastPress.isNull())
        return;
    if (event->buttons() == Qt::MiddleButton) {
        // Each pixel counts 0.0125 of a step: dragging 80 pixels up gives power 1, a factor of
        // 1.125.
        zoomBy((m_LastPress.y() - event->pos().y()) * 1.5 * 0.125 / 15);
        m_LastPress = event->pos();
    } else if (event->buttons() == Qt::LeftButton) {
        QScrollBar *h = horizontalScrollBar();
        QScrollBar *v = verticalScrollBar();
        // Dragging 30 pixels to the right lowers the value by 30, so the page follows the mouse.
        h->setValue(qBound(h->minimum(), h->value() + m_LastPress.x() - event->pos().x(), h->maximum()));
        v->setValue(qBound(v->minimum(), v->value() + m_LastPress.y() - event->pos().y(), v->maximum()));
        m_LastPress = event->pos();
    }
}

void SceneView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    if (!m_LastPress.isNull()) {
        viewport()->unsetCursor();
        m_LastPress = QPoint();
    }
}

bool SceneView::sendDoubleClick(QGraphicsItem *item, QMouseEvent *event)
{
    const QPointF scenePos = mapToScene(event->pos());
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setButton(event->button());
    click.setButtonDownPos(event->button(), item->mapFromScene(scenePos));
    click.setButtonDownScenePos(event->button(), scenePos);
    click.setButtons(event->buttons());
    click.setModifiers(event->modifiers());
    click.setScenePos(scenePos);
    click.setScreenPos(event->globalPos());
    click.setPos(item->mapFromScene(scenePos));
    // Events start out accepted; clearing the flag lets the return value tell whether the item
    // took the click.
    click.setAccepted(false);
    scene()->sendEvent(item, &click);
    return click.isAccepted();
}

void SceneView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The viewer switches interaction off; items still get their double clicks.
    QGraphicsItem *item = scene() ? scene()->itemAt(mapToScene(event->pos()), transform()) : nullptr;
    // An empty spot gives a null item, which fails the cast and goes to the base class.
    if (dynamic_cast<graphics::GraphicsItem *>(item) && sendDoubleClick(item, event)) {
        event->accept();
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void SceneView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual wheel notch of 120 gives 120 * 0.125 / 15 = 1, one zoom step. Ctrl is tested
        // first, so it wins over Shift.
        zoomBy(event->angleDelta().y() * 0.125 / 15);
        event->accept();
    } else if (event->modifiers() & Qt::ShiftModifier) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y());
    } else {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - event->angleDelta().y());
    }
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
