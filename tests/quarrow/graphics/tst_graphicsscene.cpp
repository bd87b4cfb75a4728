/*
 * Builds report forms in memory, hands them to a GraphicsScene and checks what the scene makes of
 * them. Some tests look at layout and at which elements get items, others render into a QImage and
 * compare pixels, and others call the static geometry helpers directly. The last group covers the
 * two-way link: moving an item must update its element, changing an element must move its item,
 * and changes to the page list must extend or rebuild the scene. Sizes are in page units, the
 * scene's mode is a plain number from 1 to 3, and most expected values can be worked out from the
 * sizes set just above them.
 */
#include "quarrow/RenderTestSupport.h"

#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/graphics/items/GraphicsImage.h"
#include "quarrow/graphics/items/GraphicsLine.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementLine.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace qel::diagram::report;
using namespace qel::diagram::report::graphics;
using rendertest::filledRect;

namespace {

// scene.items() also returns page items and other helpers, so the list is filtered by type. It
// needs dynamic_cast because QGraphicsItem is not a QObject. The result follows the scene's
// stacking order, topmost first, which need not be page order.
QList<GraphicsElement *> elementItems(const GraphicsScene &scene)
{
    QList<GraphicsElement *> list;
    for (QGraphicsItem *item : scene.items())
        if (auto *element = dynamic_cast<GraphicsElement *>(item))
            list << element;
    return list;
}

// Matches by address, so an equal copy of the element does not count. Null means the element has
// no item, and several tests assert exactly that.
GraphicsElement *itemOf(const GraphicsScene &scene, const Element *element)
{
    for (GraphicsElement *item : elementItems(scene))
        if (item->getElement().get() == element)
            return item;
    return nullptr;
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data only fills the table for the slot
// of the same name, which then runs once per row.
class TestGraphicsScene : public QObject
{
    Q_OBJECT

private slots:
    void emptyFormHasOnlyTheMargin()
    {
        GraphicsScene scene(Form::Handle(new Form()));
        // With no pages only the border remains: 3 units on every side of the origin, hence -3 and
        // a side of 3 + 3 = 6.
        QCOMPARE(scene.sceneRect(), QRectF(-3, -3, 6, 6));
        QVERIFY(scene.items().isEmpty());
        QCOMPARE(scene.getMode(), 2);
    }

    void pagesAreStackedThreeMillimetresApart()
    {
        Form::Handle form = rendertest::colouredForm({QSizeF(210, 297), QSizeF(297, 210)});
        GraphicsScene scene(form);
        const QList<GraphicsPage *> pages = scene.getPageItems();
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0]->pos(), QPointF(0, 0));
        // The first page is 297 high and the gap is 3, so the second starts at 300.
        QCOMPARE(pages[1]->pos(), QPointF(0, 300));
        // The width is that of the widest page plus both borders. The height is 297 + 3 + 210 =
        // 510, plus 6 for the borders.
        QCOMPARE(scene.sceneRect(), QRectF(-3, -3, 297 + 6, 516));
        // Element items are children of their page item at the element's position.
        QCOMPARE(elementItems(scene).size(), 2);
        QCOMPARE(elementItems(scene)[0]->parentItem()->type(), pages[0]->type());
    }

    // Whether a hidden element gets an item is decided while the scene is built from the form, by
    // the mode set at that moment. Mode 3 includes hidden elements; modes 1 and 2 leave them out.
    void hiddenElementsHaveItemsOnlyWhenBuiltForEditing()
    {
        Form::Handle form = rendertest::colouredForm({QSizeF(100, 100)});
        Element::Handle hidden = filledRect(QRectF(10, 10, 20, 20), Qt::black);
        hidden->setVisible(false);
        form->getPages()[0]->addElement(hidden);

        GraphicsScene viewing(form);
        QVERIFY(!itemOf(viewing, hidden.get()));
        viewing.setMode(3); // the mode alone adds no item
        QVERIFY(!itemOf(viewing, hidden.get()));
        for (GraphicsElement *item : elementItems(viewing))
            QCOMPARE(item->getMode(), 3);

        // Starts with an empty form so that the mode can be set before setForm() builds the items.
        // With the order swapped, the hidden element would have no item, as the viewing scene
        // shows.
        GraphicsScene editing(Form::Handle(new Form()));
        editing.setMode(3);
        editing.setForm(form);
        QVERIFY(itemOf(editing, hidden.get()));
        GraphicsScene printing(Form::Handle(new Form()));
        printing.setMode(1);
        printing.setForm(form);
        QVERIFY(!itemOf(printing, hidden.get()));
    }

    // In the model the member belongs to the group, but in the scene both items hang from the same
    // parent. Code that walks child items of a group's item will therefore not find its members.
    void groupMembersAreSiblingsOfTheirGroup()
    {
        Form::Handle form(new Form());
        auto *page = new Page(100, 100);
        form->addPage(page);
        Element::Handle group(ElementGroup::create());
        Element::Handle member = filledRect(QRectF(5, 5, 10, 10), Qt::red);
        page->addElement(group);
        static_cast<ElementGroup *>(group.get())->addElement(member);
        GraphicsScene scene(form);
        GraphicsElement *groupItem = itemOf(scene, group.get());
        GraphicsElement *memberItem = itemOf(scene, member.get());
        QVERIFY(groupItem && memberItem);
        QCOMPARE(memberItem->parentItem(), groupItem->parentItem());
    }

    void backgroundImagePlacement_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRectF>("target");
        // On the 200 × 300 page one image pixel counts as one unit: x = (200 - 100) / 2 = 50 and y
        // = (300 - 50) / 2 = 125.
        QTest::newRow("narrower: own size, centred") << QSize(100, 50) << QRectF(50, 125, 100, 50);
        // 400 is scaled to the page width of 200, so the height halves from 100 to 50, and y is
        // again (300 - 50) / 2 = 125.
        QTest::newRow("wider: page width, centred vertically") << QSize(400, 100) << QRectF(0, 125, 200, 50);
    }

    void backgroundImagePlacement()
    {
        QFETCH(QSize, image);
        QFETCH(QRectF, target);
        QCOMPARE(GraphicsPage::backgroundTarget(QSizeF(200, 300), image), target);
    }

    void arrowHeadCorners()
    {
        // The first corner is the tip, at the first point. The two sides are 10 long and open 20
        // degrees either side of the line: 10 · cos 20° = 9.397 and 10 · sin 20° = 3.420.
        const QPolygonF head = GraphicsLine::arrowHead(QPointF(0, 0), QPointF(100, 0), 10);
        QCOMPARE(head.size(), 3);
        const QPointF expected[] = {QPointF(0, 0), QPointF(9.397, 3.420), QPointF(9.397, -3.420)};
        for (int i = 0; i < 3; ++i) {
            // The expected corners are rounded to three decimals, so an exact comparison would
            // fail.
            QVERIFY2(qAbs(head[i].x() - expected[i].x()) < 1e-3 && qAbs(head[i].y() - expected[i].y()) < 1e-3,
                     qPrintable(QStringLiteral("corner %1: %2, %3").arg(i).arg(head[i].x()).arg(head[i].y())));
        }
        // The head at the other end opens towards the first point.
        const QPolygonF other = GraphicsLine::arrowHead(QPointF(100, 0), QPointF(0, 0), 10);
        QVERIFY(qAbs(other[1].x() - 90.603) < 1e-3);
    }

    void zeroLengthLineDrawsNoHeads()
    {
        // Two equal points give no direction to open the head in, so the polygon has to be empty.
        QVERIFY(GraphicsLine::arrowHead(QPointF(5, 5), QPointF(5, 5), 10).isEmpty());
        Form::Handle form(new Form());
        auto *page = new Page(50, 50);
        form->addPage(page);
        auto *line = static_cast<ElementLine *>(ElementLine::create());
        page->addElement(line);
        line->setP1(QPointF(20, 20));
        line->setP2(QPointF(20, 20));
        line->setLineEndP1(ElementLine::ARROW);
        line->setLineEndP2(ElementLine::ARROW);
        GraphicsScene scene(form);
        QImage image(50, 50, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Source and target match, so one unit is one pixel and (20, 14) lies 6 units above the
        // line's point. The image starts transparent, so white there also proves that the page was
        // painted.
        scene.render(&painter, QRectF(0, 0, 50, 50), QRectF(0, 0, 50, 50));
        painter.end();
        QCOMPARE(image.pixel(20, 14), QColor(Qt::white).rgba()); // no head above the point
    }

    void movingAnItemWritesBackWithoutEcho()
    {
        Form::Handle form = rendertest::colouredForm({QSizeF(100, 100)});
        Element::Handle element = filledRect(QRectF(10, 10, 20, 20), Qt::black);
        form->getPages()[0]->addElement(element);
        GraphicsScene scene(form);
        GraphicsElement *item = itemOf(scene, element.get());
        QVERIFY(item);

        // A position a float cannot hold: an echo would snap the item to the element's float.
        const QPointF exact(12.123456789012, 7.000000000123);
        item->setPos(exact);
        // The element stores floats while the item keeps doubles. The element gets the rounded
        // value and the item must keep the exact one, or an item being dragged would jump by the
        // rounding error.
        QCOMPARE(element->getX(), float(exact.x()));
        QCOMPARE(element->getY(), float(exact.y()));
        QCOMPARE(item->pos(), exact);
        item->setRect(QRectF(exact, QSizeF(30.000000000123, 40)));
        QCOMPARE(element->getSize(), QSizeF(30, 40));
        QCOMPARE(item->boundingRect().width(), 30.000000000123);

        // The item follows changes made elsewhere again.
        element->setPosition(40, 50);
        QCOMPARE(item->pos(), QPointF(40, 50));
        element->setSize(15, 25);
        // The bounding rectangle is in the item's own coordinates, so it starts at (0, 0) wherever
        // the item stands.
        QCOMPARE(item->boundingRect(), QRectF(0, 0, 15, 25));
    }

    void modelChangesRebuildOrExtendTheScene()
    {
        Form::Handle form = rendertest::colouredForm({QSizeF(100, 200)});
        GraphicsScene scene(form);
        QSignalSpy rebuilt(&scene, &GraphicsScene::rebuilt);

        auto *second = new Page(150, 100);
        // Adding a page only extends the scene, so no rebuilt signal is expected. The new page
        // starts at 200 + 3 = 203, and the scene height becomes 203 + 100 + 6 = 309.
        form->addPage(second);
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(scene.getPageItems().size(), 2);
        QCOMPARE(scene.getPageItems()[1]->pos(), QPointF(0, 203));
        QCOMPARE(scene.sceneRect(), QRectF(-3, -3, 156, 309));

        // Resizing a page shifts those below it, and the scene is rebuilt: the second page moves
        // to 100 + 3 = 103. Page items are fetched again after each change instead of being kept
        // across a rebuild.
        form->getPages()[0]->setPageSize(100, 100);
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(scene.getPageItems()[1]->pos(), QPointF(0, 103));

        form->removePage(form->getPages()[0].get());
        QCOMPARE(rebuilt.count(), 2);
        QCOMPARE(scene.getPageItems().size(), 1);
        QCOMPARE(scene.getPageItems()[0]->getPage().get(), second);
    }

    void imageCopyForScreensIsNeverLargerThanItsSource_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<qreal>("dpi");
        QTest::addColumn<QSize>("expected");
        // 25.4 mm at 96 dpi is 96 pixels, doubled to 192; 12.7 mm gives 48, doubled to 96.
        QTest::newRow("screen: twice the device") << QSize(4000, 4000) << QSizeF(25.4, 12.7) << qreal(96) << QSize(192, 96);
        // 200 mm at 2800 dpi needs about 22,000 pixels even before doubling, so the size is capped
        // at the source's 1600 × 1200.
        QTest::newRow("2800 dpi export: the source") << QSize(1600, 1200) << QSizeF(200, 150) << qreal(2800) << QSize(1600, 1200);
        // Both sides round down to nothing, and the height is zero to begin with, so each is
        // raised to 1 to keep the image valid.
        QTest::newRow("tiny frame: one pixel") << QSize(100, 100) << QSizeF(0.001, 0) << qreal(96) << QSize(1, 1);
    }

    void imageCopyForScreensIsNeverLargerThanItsSource()
    {
        QFETCH(QSize, source);
        QFETCH(QSizeF, content);
        QFETCH(qreal, dpi);
        QFETCH(QSize, expected);
        QCOMPARE(GraphicsImage::scaledSize(source, content, dpi), expected);
    }

    void everyKindPaintsInEveryMode()
    {
        Form::Handle form = rendertest::colouredForm({QSizeF(100, 100)});
        Page *page = form->getPages()[0].get();
        auto *image = static_cast<ElementImage *>(ElementImage::create());
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        image->setImage(picture);
        page->addElement(image);
        image->setPosition(10, 10);
        auto *line = static_cast<ElementLine *>(ElementLine::create());
        page->addElement(line);
        line->setP1(QPointF(0, 50));
        line->setP2(QPointF(90, 60));
        line->setLineEndP2(ElementLine::ARROW);
        for (int mode : {1, 2, 3}) {
            GraphicsScene scene(form);
            scene.setMode(mode);
            QImage target(200, 200, QImage::Format_ARGB32);
            target.fill(Qt::transparent);
            QPainter painter(&target);
            // 100 units fill 200 pixels, so pixel (60, 60) shows page point (30, 30). That lies
            // inside the picture placed at (10, 10) and well above the line, which runs between y
            // 50 and 60.
            scene.render(&painter, QRectF(0, 0, 200, 200), QRectF(0, 0, 100, 100));
            painter.end();
            QVERIFY2(rendertest::near(target.pixel(60, 60), QColor(Qt::blue)), qPrintable(QString::number(mode)));
        }
    }
};

// Defines main(), which runs the slots. The .moc include has to follow because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TestGraphicsScene)
#include "tst_graphicsscene.moc"
