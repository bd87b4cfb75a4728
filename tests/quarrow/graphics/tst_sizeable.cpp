/*
 * Drives the resize frames of selected items by calling setPos() on their handles, as a drag
 * would, and reads the result back from the report element. Fixture puts one element on a 100 ×
 * 100 page, builds the scene, switches it to mode 3 and selects the item so that its frame exists.
 * Box-shaped elements get a frame with numbered edge and corner handles, while lines and triangles
 * get one handle per point. The tests cover the limits on a move: minimum size, kept ratio and the
 * page's edges.
 */
#include "quarrow/RenderTestSupport.h"

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsPointsSizeable.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/graphics/GraphicsSizeable.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementLine.h"
#include "quarrow/report/elements/ElementTriangle.h"

#include <QGraphicsView>
#include <QtTest>

using namespace qel::diagram::report;
using namespace qel::diagram::report::graphics;

namespace {

/// A 100 × 100 page holding one element; the element's item selected with its frame.
struct Fixture
{
    // The page is filled before the scene is built, and the item is selected last because the
    // frame is read from it straight afterwards. Inside the body, element is the raw parameter,
    // not the handle member.
    explicit Fixture(Element *element) : form(new Form()), element(element)
    {
        auto *page = new Page(100, 100);
        page->setMargin(0);
        page->addElement(element);
        form->addPage(page);
        scene.reset(new GraphicsScene(form));
        scene->setMode(3);
        // Keeps the last match, which is enough because the page holds a single element.
        for (QGraphicsItem *candidate : scene->items())
            if (auto *graphics = dynamic_cast<GraphicsElement *>(candidate))
                item = graphics;
        item->select(true);
        frame = dynamic_cast<GraphicsSizeable *>(item->getSizeable());
    }

    Form::Handle form;
    Element::Handle element;
    // Declared after form, so it is destroyed before the form it displays.
    std::unique_ptr<GraphicsScene> scene;
    GraphicsElement *item = nullptr;
    // Null when the item's frame is of another type; the line and triangle tests cast
    // getSizeable() themselves. Not to be used after deselecting, when the item no longer has a
    // frame.
    GraphicsSizeable *frame = nullptr;
};

// Returns a raw pointer that the caller must take over; the tests pass it directly to Fixture,
// which keeps it in a handle.
Element *image(const QRectF &frame)
{
    auto *element = static_cast<ElementImage *>(ElementImage::create());
    element->setPosition(frame.topLeft());
    element->useExplicitSize(true);
    element->setSize(frame.size());
    return element;
}

} // namespace

class TestSizeable : public QObject
{
    Q_OBJECT

private slots:
    void bordersAreTheMinimumWidth()
    {
        Element::Handle box = rendertest::filledRect(QRectF(10, 10, 20, 20), Qt::red);
        box->setBorderLeft(2);
        box->setBorderRight(3);
        Fixture f(box.get());
        QVERIFY(f.frame);
        // Handle positions are relative to the element's top-left corner. Handle 3 is the middle
        // of the right edge, here (20, 10), and handle 4 is the bottom-right corner.
        GraphicsSizeable::Item *right = f.frame->getHandle(3);
        // The borders need 2 + 3 = 5, so a width of 3 is refused: the handle returns to its place
        // and the width stays 20. Exactly 5 is accepted below.
        right->setPos(3, 10);
        QCOMPARE(right->pos(), QPointF(20, 10));
        QCOMPARE(box->getWidth(), 20.f);
        right->setPos(5, 10);
        QCOMPARE(box->getWidth(), 5.f);
        GraphicsSizeable::Item *corner = f.frame->getHandle(4);
        corner->setPos(2, 30); // below the minimum in x only: the height still follows
        QCOMPARE(box->getWidth(), 5.f);
        QCOMPARE(box->getHeight(), 30.f);
    }

    void edgesKeepTheRatioOfProportionalItems()
    {
        Fixture f(image(QRectF(10, 10, 40, 20)));
        QVERIFY(f.item->isProportional());
        QCOMPARE(f.frame->getHandle(3)->toolTip(), QStringLiteral("Proportional resize"));
        QCOMPARE(f.frame->getHandle(0)->toolTip(), QStringLiteral("Resize"));
        // The width goes from 40 to 60, so the height follows from 20 to 20 · 60 / 40 = 30. The
        // top-left corner stays put, and both side handles move to the new mid-height of 15.
        f.frame->getHandle(3)->setPos(60, 10);
        QCOMPARE(f.element->getSize(), QSizeF(60, 30));
        QCOMPARE(f.element->getPosition(), QPointF(10, 10));
        QCOMPARE(f.frame->getHandle(3)->pos(), QPointF(60, 15));
        QCOMPARE(f.frame->getHandle(7)->pos(), QPointF(0, 15));
    }

    void cornersResizeFreely()
    {
        Fixture f(image(QRectF(10, 10, 40, 20)));
        f.frame->getHandle(4)->setPos(50, 50);
        QCOMPARE(f.element->getSize(), QSizeF(50, 50));
        // The opposite corner stays at (60, 60) on the page. The position drops from 10 to 5 and
        // the size grows from 50 to 55 in both directions.
        f.frame->getHandle(0)->setPos(-5, -5); // top-left moves the element
        QCOMPARE(f.element->getPosition(), QPointF(5, 5));
        QCOMPARE(f.element->getSize(), QSizeF(55, 55));
    }

    void nothingLeavesThePage()
    {
        Fixture f(image(QRectF(10, 10, 40, 20)));
        const QPointF start = f.frame->pos();
        f.frame->setPos(start + QPointF(50.01, 0)); // would end at 100.01
        QCOMPARE(f.frame->pos(), start);
        QCOMPARE(f.element->getPosition(), QPointF(10, 10));
        // The right edge lands at 60 + 40 = 100 and the bottom at 80 + 20 = 100. Touching the
        // page's edge is allowed; only going past it is refused.
        f.frame->setPos(start + QPointF(50, 70));
        QCOMPARE(f.element->getPosition(), QPointF(60, 80));
        // The right edge would reach 60 + 41 = 101. The whole move is dropped, including the
        // height of 5 that would have fitted, unlike the minimum size, which is applied to each
        // direction separately.
        f.frame->getHandle(4)->setPos(41, 5);
        QCOMPARE(f.element->getSize(), QSizeF(40, 20));
    }

    void lineHandlesMoveTheirPointWithinThePage()
    {
        auto *line = static_cast<ElementLine *>(ElementLine::create());
        line->setLineWidth(1);
        line->setArrowSize(3);
        line->setP1(QPointF(10, 10));
        line->setP2(QPointF(50, 30));
        Fixture f(line);
        auto *frame = dynamic_cast<GraphicsPointsSizeable *>(f.item->getSizeable());
        QVERIFY(frame);
        GraphicsPointsSizeable::Item *second = frame->getHandle(1);
        const QPointF start = second->pos();
        // Moves are given as offsets from the handle's current position, because that position is
        // in the frame's coordinates and not the page's.
        second->setPos(second->pos() + QPointF(60, 0)); // x 110: off the page
        QCOMPARE(second->pos(), start);
        QCOMPARE(line->getP2(), QPointF(50, 30));
        // (50, 30) + (30, 40) = (80, 70), which is inside the page, so the point follows.
        second->setPos(second->pos() + QPointF(30, 40));
        QCOMPARE(line->getP2(), QPointF(80, 70));
        // The item and the frame's outline follow the element's frame with its margin.
        QCOMPARE(f.item->boundingRect().size(), line->getSize());
        QCOMPARE(frame->mapRectToScene(frame->boundingRect()), f.item->sceneBoundingRect());
    }

    void triangleHandlesMoveTheirCorner()
    {
        auto *triangle = static_cast<ElementTriangle *>(ElementTriangle::create());
        triangle->setP1(QPointF(10, 10));
        triangle->setP2(QPointF(40, 10));
        triangle->setP3(QPointF(20, 40));
        Fixture f(triangle);
        auto *frame = dynamic_cast<GraphicsPointsSizeable *>(f.item->getSizeable());
        QVERIFY(frame);
        // Handles count from 0, so index 2 is the third point: (20, 40) + (10, 20) = (30, 60). The
        // other corners must not shift although the triangle's outline grows.
        frame->getHandle(2)->setPos(frame->getHandle(2)->pos() + QPointF(10, 20));
        QCOMPARE(triangle->getP3(), QPointF(30, 60));
        QCOMPARE(triangle->getP1(), QPointF(10, 10));
    }

    void handlesStayTenPixelsAtEveryZoom()
    {
        Fixture f(image(QRectF(10, 10, 40, 20)));
        QGraphicsView view(f.scene.get());
        for (qreal zoom : {1.0, 4.0, 0.25}) {
            // scale() multiplies onto the current transform, so without the reset the last step
            // would be 1 · 4 · 0.25 = 1 instead of 0.25.
            view.resetTransform();
            view.scale(zoom, zoom);
            // deviceTransform() takes into account items that ignore the view's scaling, so the
            // mapped rectangle is the handle's true size in pixels.
            const QRectF onScreen = f.frame->getHandle(2)->deviceTransform(view.viewportTransform())
                                        .mapRect(f.frame->getHandle(2)->boundingRect());
            QCOMPARE(onScreen.size(), QSizeF(10, 10));
        }
        f.item->select(false);
        QVERIFY(!f.item->getSizeable());
    }
};

QTEST_MAIN(TestSizeable)
#include "tst_sizeable.moc"
