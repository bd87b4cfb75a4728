#pragma once

#include "quarrow/QuarrowExport.h"

#include <QGraphicsView>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {
class GraphicsPage;
class GraphicsScene;
}
namespace gui {

/// The read-only view of a page scene: pans with the left button, zooms with the middle
/// button and Ctrl+wheel (one wheel step is a factor of 1.125, no limits), fits the page
/// at its centre into the window and hands double clicks to the item under the mouse.
/// Thread: the GUI thread. The scene belongs to the caller and must outlive the view.
class QUARROW_EXPORT SceneView : public QGraphicsView
{
    Q_OBJECT
public:
    SceneView(graphics::GraphicsScene *scene, QWidget *parent = nullptr);

    /// The page item at the view's centre, or null (logged).
    graphics::GraphicsPage *getPageItem() const;

    static constexpr qreal ZoomFactor = 1.125;

public slots:
    void zoomIn();
    void zoomOut();
    void zoomToWidth();
    void zoomToPage();
    /// Fits the page's height into the window, whatever its width: a long, low page (a
    /// diagram of many steps) is shown at a height where its labels can be read, and the
    /// view scrolls along it. Starts at its left end.
    void zoomToHeight();

signals:
    /// The user zoomed in or out (buttons, keys, wheel or middle-button drag).
    void zoomedByUser();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    /// Multiplies the scale by ZoomFactor to the power given: a user's zoom.
    void zoomBy(qreal power);
    void fitPage(Qt::AspectRatioMode mode);
    /// The page with a margin around it, in scene coordinates; empty without a page.
    QRectF shownPageRect() const;
    /// Ends a pan or zoom drag without a release (a press the frame or a handle takes).
    void forgetLastPress() { m_LastPress = QPoint(); }
    /// Sends a scene double click at the view position to the item; true when it took it.
    bool sendDoubleClick(QGraphicsItem *item, QMouseEvent *event);

    graphics::GraphicsScene *mp_Scene;

private:
    QPoint m_LastPress;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
