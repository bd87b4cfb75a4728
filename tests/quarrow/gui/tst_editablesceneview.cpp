/*
 * Drives an editing view with synthetic mouse, key and context menu events and checks what it
 * selects, which signals it emits and what it changes on the page. Each test builds its own
 * fixture, in which a form with one page feeds a scene and the scene feeds the view. Positions are
 * written in page millimetres and converted to viewport pixels. Elements added directly to the
 * page get their graphics items when the scene is given the form again, so that step comes before
 * any click on them. Events are sent synchronously, so most results can be compared on the next
 * line.
 */
#include "quarrow/RenderTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "tests/CapturedLog.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/ModalHelpers.h"
#include "quarrow/gui/text/VyrTextEditor.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementText.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace qel::diagram::report;
using qel::diagram::report::graphics::GraphicsElement;
using qel::diagram::report::graphics::GraphicsScene;
using qel::diagram::report::gui::EditableSceneView;
using rendertest::filledRect;

namespace {

/// One A4 page (margin 20) in an editing view at 2 pixels per millimetre, the page's
/// top-left corner at the viewport's (0, 0).
struct Fixture
{
    // The page joins the form before the scene is built from it, and the view is shown before it
    // is scrolled, because scroll ranges depend on the final viewport size.
    Fixture() : form(new Form())
    {
        page = new Page(210, 297);
        page->setMargin(20);
        form->addPage(page);
        scene.reset(new GraphicsScene(form));
        scene->setMode(3);
        view.reset(new EditableSceneView(scene.get()));
        view->resize(500, 700);
        // Without an anchor the view does not shift its content by itself when it is scaled or
        // resized, which would break the fixed relation between millimetres and pixels.
        view->setTransformationAnchor(QGraphicsView::NoAnchor);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->scale(2, 2);
        view->show();
        QTest::qWaitForWindowExposed(view.get());
        view->centerOn(0, 0);
        // The bars are hidden but still hold the scroll offset. At their minimum the view is at
        // its top left end, whatever centerOn chose.
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    }

    /// An element added to the page, with its item made as the scene makes it.
    Element::Handle add(const QRectF &frame)
    {
        Element::Handle element = filledRect(frame, Qt::red);
        page->addElement(element.get());
        // Giving the scene its form again makes the items anew, including one for the new element.
        // A selection made earlier does not survive this, so add elements first and click
        // afterwards.
        scene->setForm(form);
        return element;
    }

    // At 2 pixels per millimetre the page point (60, 60) becomes the viewport pixel (120, 120).
    QPoint at(const QPointF &pageMillimetres) const { return view->mapFromScene(pageMillimetres); }

    // As in Qt's own events, button is the one that caused the event and buttons are those held
    // after it. A move therefore has no button, and a release no longer lists the one let go.
    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(view->viewport(), &event);
    }

    /// A left press, a move by offset and the release.
    void drag(const QPoint &from, const QPoint &offset, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseMove, from + offset, Qt::NoButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, from + offset, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    // Sends only the release, which is the event the view acts on. A key event starts out
    // accepted, so the flag is cleared first; the result then tells whether the view really took
    // the key.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers);
        event.setAccepted(false);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }

    // Members are destroyed in reverse order: the view first, then the scene, and this handle on
    // the form last. Keep the order, so that the form outlives the scene and the scene outlives
    // the view that shows it.
    Form::Handle form;
    Page *page;
    std::unique_ptr<GraphicsScene> scene;
    std::unique_ptr<EditableSceneView> view;
};

// Unpacks the first argument of a recorded signal. The type must match the signal's exactly, or
// value gives an empty list.
QList<const Element *> elementsOf(const QList<QVariant> &arguments)
{
    return arguments.at(0).value<QList<const Element *>>();
}

QMenu *popupOf(QWidget *view)
{
    // findChildren also searches deeper levels and would return submenus, so only a menu whose
    // direct parent is the view counts as the popup.
    for (QMenu *menu : view->findChildren<QMenu *>()) {
        if (menu->parent() == view)
            return menu;
    }
    return nullptr;
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestEditableSceneView : public QObject
{
    Q_OBJECT

private slots:
    // Switches the questions off. A question box would block inside the event that a test has just
    // sent.
    void init() { qelSettings()->setValue(QStringLiteral("settings/minorsecurityquestions"), 0); }

    void dragsBelowFivePixelsSelectLongerOnesPan()
    {
        struct Case
        {
            QPoint offset;
            bool selects;
        };
        // The distance is the sum of both axes, not the straight line: (2, 2) counts 4 and still
        // selects, while (3, 3) counts 6 and pans, although its straight length is only about 4.2.
        // (4, 0) and (5, 0) mark the two sides of the limit.
        for (const Case &c : {Case{QPoint(4, 0), true}, Case{QPoint(2, 2), true}, Case{QPoint(5, 0), false},
                              Case{QPoint(3, 3), false}}) {
            // A fresh fixture for each case, so that neither a selection nor a panned view carries
            // over.
            Fixture f;
            const Element::Handle element = f.add(QRectF(50, 50, 40, 40));
            QSignalSpy selected(f.view.get(), &EditableSceneView::elementSelected);
            f.drag(f.at(QPointF(60, 60)), c.offset);
            QCOMPARE(selected.count(), c.selects ? 1 : 0);
            QCOMPARE(f.view->getSelectedElement(), c.selects ? element.get() : nullptr);
        }
    }

    void clickOnAMemberSelectsItsGroupAndAnEmptyPlaceDeselects()
    {
        Fixture f;
        const Element::Handle member = filledRect(QRectF(50, 50, 30, 30), Qt::red);
        Element::Handle group(new ElementGroup());
        static_cast<ElementGroup *>(group.get())->addElement(member);
        f.page->addElement(group.get());
        f.scene->setForm(f.form);
        QSignalSpy deselected(f.view.get(), &EditableSceneView::deselected);

        // The point lies inside the member, which covers 50 to 80 mm both ways. The member was
        // added to the group and not to the page, so the click has to resolve to the group.
        f.drag(f.at(QPointF(60, 60)), QPoint());
        QCOMPARE(f.view->getSelectedElement(), group.get());

        f.drag(f.at(QPointF(150, 200)), QPoint());
        QCOMPARE(f.view->getSelectedElement(), nullptr);
        QCOMPARE(deselected.count(), 1);
    }

    void rubberBandTakesNoGroupMembers()
    {
        Fixture f;
        const Element::Handle a = f.add(QRectF(30, 30, 20, 20));
        const Element::Handle b = f.add(QRectF(60, 30, 20, 20));
        const Element::Handle member = filledRect(QRectF(30, 70, 20, 20), Qt::blue);
        Element::Handle group(new ElementGroup());
        static_cast<ElementGroup *>(group.get())->addElement(member);
        f.page->addElement(group.get());
        f.scene->setForm(f.form);

        QSignalSpy grouped(f.view.get(), &EditableSceneView::groupElements);
        const QPoint from = f.at(QPointF(25, 25));
        // The band starts on an empty place and runs from 25 to 100 mm both ways. It covers both
        // plain elements and the member, so four candidates lie inside it, but the member may only
        // be represented by its group, which leaves three.
        f.drag(from, f.at(QPointF(100, 100)) - from, Qt::ShiftModifier);
        QVERIFY(f.key(Qt::Key_G));
        QCOMPARE(grouped.count(), 1);
        const QList<const Element *> chosen = elementsOf(grouped.first());
        QCOMPARE(chosen.size(), 3);
        QVERIFY(chosen.contains(a.get()) && chosen.contains(b.get()) && chosen.contains(group.get()));
        QVERIFY(!chosen.contains(member.get()));

        // The multi-selection went with the signal: G again groups nothing.
        QVERIFY(f.key(Qt::Key_G));
        // The key is still accepted with nothing to group; only the signal stays out.
        QCOMPARE(grouped.count(), 1);
    }

    void deleteRemovesTheSelectedElementAndIgnoresAnEmptySelection()
    {
        Fixture f;
        const Element::Handle element = f.add(QRectF(50, 50, 40, 40));
        // Without a selection Delete is left unaccepted, unlike G, which is taken even when it has
        // nothing to do.
        QVERIFY(!f.key(Qt::Key_Delete));
        QCOMPARE(f.page->getElements().size(), size_t(1));

        f.drag(f.at(QPointF(60, 60)), QPoint());
        QSignalSpy deselected(f.view.get(), &EditableSceneView::deselected);
        QVERIFY(f.key(Qt::Key_Delete));
        QCOMPARE(f.page->getElements().size(), size_t(0));
        QCOMPARE(deselected.count(), 1);
        // The scene may keep other items, such as those of the page, so only element items are
        // searched for.
        for (QGraphicsItem *item : f.scene->items())
            QVERIFY(!dynamic_cast<GraphicsElement *>(item));
    }

    void shiftGUngroupsOnlyGroups()
    {
        Fixture f;
        const Element::Handle plain = f.add(QRectF(120, 50, 30, 30));
        const Element::Handle member = filledRect(QRectF(50, 50, 30, 30), Qt::red);
        Element::Handle group(new ElementGroup());
        static_cast<ElementGroup *>(group.get())->addElement(member);
        f.page->addElement(group.get());
        f.scene->setForm(f.form);
        QSignalSpy ungrouped(f.view.get(), &EditableSceneView::ungroupElement);

        f.drag(f.at(QPointF(130, 60)), QPoint());
        QCOMPARE(f.view->getSelectedElement(), plain.get());
        // The item count is taken before the key, to show that a refused ungroup neither adds nor
        // removes an item.
        const int items = f.scene->items().size();
        QVERIFY(f.key(Qt::Key_G, Qt::ShiftModifier));
        QCOMPARE(ungrouped.count(), 0);
        QCOMPARE(f.scene->items().size(), items);
        QCOMPARE(f.view->getSelectedElement(), plain.get());

        f.drag(f.at(QPointF(150, 250)), QPoint());
        f.drag(f.at(QPointF(60, 60)), QPoint());
        QCOMPARE(f.view->getSelectedElement(), group.get());
        QVERIFY(f.key(Qt::Key_G, Qt::ShiftModifier));
        QCOMPARE(ungrouped.count(), 1);
        QCOMPARE(ungrouped.first().at(0).value<const Element *>(), group.get());
        // The view drops its selection along with the signal, although nothing here is connected
        // that would take the group apart.
        QCOMPARE(f.view->getSelectedElement(), nullptr);
    }

    void placingClampsTheWidthToTheContentArea()
    {
        Fixture f;
        testsupport::CapturedLog log;
        Element::Handle element = filledRect(QRectF(0, 0, 50, 80), Qt::green);
        f.view->setNewElement(element.get());

        // Outside every page: logged, the element keeps waiting.
        const QPoint outside(f.at(QPointF(220, 20)));
        // The pixel is 440, right of the page's edge at 420 but still inside the 500 pixel wide
        // viewport. The cursor follows from the move, so the move is sent before the cursor is
        // read.
        f.mouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.view->viewport()->cursor().shape(), Qt::ForbiddenCursor);
        f.drag(outside, QPoint());
        QVERIFY(f.page->getElements().empty());
        QVERIFY(log.sink->contains("You cannot put a new element at this place."));

        // The content area ends at 190 mm: dropped at 170 mm the element is 20 mm wide.
        const QPoint inside(f.at(QPointF(170, 100)));
        f.mouse(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.view->viewport()->cursor().shape(), Qt::CrossCursor);
        f.drag(inside, QPoint());
        QCOMPARE(f.page->getElements().size(), size_t(1));
        // The content area ends at 210 - 20 = 190 mm, so from 170 mm only 20 of the element's 50
        // mm fit and the width is cut. Downwards 100 + 80 = 180 mm stays above the lower limit of
        // 277 mm, so the height is kept.
        QCOMPARE(element->getX(), 170.0f);
        QCOMPARE(element->getWidth(), 20.0f);
        QCOMPARE(element->getHeight(), 80.0f);
        // The view makes the item itself when it places the element, and exactly one; the test
        // does not set the form again here.
        int items = 0;
        for (QGraphicsItem *item : f.scene->items())
            items += dynamic_cast<GraphicsElement *>(item) ? 1 : 0;
        QCOMPARE(items, 1);

        // A right click cancels the next one.
        Element::Handle next = filledRect(QRectF(0, 0, 10, 10), Qt::green);
        f.view->setNewElement(next.get());
        f.mouse(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
        f.mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
        // A left click on a free place inside the page would drop a waiting element. The page
        // still holds only the first one, so the right click has ended the placing.
        f.drag(f.at(QPointF(40, 40)), QPoint());
        QCOMPARE(f.page->getElements().size(), size_t(1));
    }

    void pageMenuRemovesThePageWithoutAQuestionWhenSwitchedOff()
    {
        Fixture f;
        f.add(QRectF(50, 50, 40, 40));
        // removePage is overloaded, so the spy has to name the signature it wants.
        QSignalSpy removed(f.view.get(), qOverload<const Page *>(&EditableSceneView::removePage));
        QSignalSpy added(f.view.get(), &EditableSceneView::addNewPage);

        const QPoint on = f.at(QPointF(60, 60));
        QContextMenuEvent event(QContextMenuEvent::Mouse, on, f.view->viewport()->mapToGlobal(on));
        QApplication::sendEvent(f.view->viewport(), &event);
        QMenu *popup = popupOf(f.view.get());
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        // The element's submenu (its name) with "Properties", "Select" and "Remove", then "Page".
        const QList<QAction *> entries = popup->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Rectangle"));
        QMenu *elementMenu = entries.at(0)->menu();
        QVERIFY(actionNamed(elementMenu, QStringLiteral("Properties")));
        QAction *select = actionNamed(elementMenu, QStringLiteral("Select"));
        // The action carries its graphics item as a dynamic property. The type is looked up by its
        // registered name without the namespace, so that name must stay as it is.
        QCOMPARE(select->property("GraphicsElement").userType(), QMetaType::type("GraphicsElement*"));
        select->trigger();
        QVERIFY(f.view->getSelectedElement());

        QMenu *pageMenu = entries.at(1)->menu();
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Page"));
        // The actions are triggered directly and not clicked, so the popup stays open until it is
        // closed at the end.
        actionNamed(pageMenu, QStringLiteral("New"))->trigger();
        QCOMPARE(added.count(), 1);
        actionNamed(pageMenu, QStringLiteral("Remove"))->trigger();
        // With the question switched off no box interrupts the trigger, so the signal has already
        // arrived, with the page under the cursor as its argument.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(0).value<const Page *>(), f.page);
        popup->close();
    }

    void aRebuildWhileTheTextEditorIsOpenLeavesNoDeletedItemBehind()
    {
        Fixture f;
        auto *text = new ElementText();
        text->setText(QStringLiteral("double click me"));
        // Size and position are fixed, so the element covers 40 to 100 mm across and 40 to 60 mm
        // down, and the point (50, 50) is sure to hit it.
        text->useExplicitSize(true);
        text->setSize(60, 20);
        text->setPosition(40, 40);
        f.page->addElement(text);
        f.scene->setForm(f.form);
        const QPoint on = f.at(QPointF(50, 50));
        f.drag(on, QPoint());
        QCOMPARE(f.view->getSelectedElement(), text);

        bool shown = false;
        // Registered before the double click, because the editor runs modally inside that event.
        // The rebuild therefore happens while the view is still handling the double click on an
        // item that no longer exists.
        modaltest::whenShown<qel::gui::diagram::VyrTextEditor>([&f, &shown](qel::gui::diagram::VyrTextEditor *editor) {
            shown = true;
            f.scene->setForm(f.form); // every item, the double-clicked one too, is made again
            editor->close();
        });
        f.mouse(QEvent::MouseButtonDblClick, on, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(shown);
        QCOMPARE(f.view->getSelectedElement(), nullptr);
        // Paints at once instead of waiting for the event loop, so a leftover reference to a
        // deleted item would show up within this test.
        f.view->viewport()->repaint();
    }

    void aRebuildDropsTheSelection()
    {
        Fixture f;
        f.add(QRectF(50, 50, 40, 40));
        f.add(QRectF(120, 50, 40, 40));
        f.drag(f.at(QPointF(60, 60)), QPoint());
        QVERIFY(f.view->getSelectedElement());
        const QPoint from = f.at(QPointF(25, 25));
        // Adds a multiple selection to the single one: the band from (25, 25) to (170, 100) covers
        // both elements. The rebuild has to drop both kinds.
        f.drag(from, f.at(QPointF(170, 100)) - from, Qt::ShiftModifier);

        f.page->setPageSize(200, 280); // rebuilds every item
        QCOMPARE(f.view->getSelectedElement(), nullptr);
        // Each key tests one kind of selection: Delete is not accepted without a selected element,
        // and G is accepted but finds nothing left to group. Both elements must still be on the
        // page afterwards.
        QVERIFY(!f.key(Qt::Key_Delete));
        QVERIFY(f.key(Qt::Key_G));
        f.view->viewport()->repaint();
        QCOMPARE(f.page->getElements().size(), size_t(2));
    }
};

QTEST_MAIN(TestEditableSceneView)
#include "tst_editablesceneview.moc"
