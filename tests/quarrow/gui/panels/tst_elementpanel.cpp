/*
 * Checks both directions between a report element and the panels that edit it. Text set in a cell
 * goes through the parameter to the element, and a change of the element comes back into the
 * cells; ChangeCounter shows that neither path notifies twice. For HTML text the path is longer:
 * the text editor saves into HTMLParameterPanel, which keeps its own copy until that is written to
 * the parameter. The text editor blocks its caller while open, so the steps to run inside it are
 * queued with whenShown before the call or click that opens it. Elements are held by a handle that
 * is declared before the panel and so outlives it.
 */
#include "quarrow/RenderTestSupport.h"
#include "quarrow/ReportTestSupport.h"
#include "quarrow/gui/ModalHelpers.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/ParameterDelegate.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/gui/panels/ElementPanel.h"
#include "quarrow/gui/panels/HTMLParameterPanel.h"
#include "quarrow/gui/text/VyrTextEditor.h"
#include "quarrow/gui/text/VyrTextEditorPrivate.h"
#include "quarrow/report/elements/ElementText.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QtTest>

using namespace qel::diagram::report;
using qel::diagram::report::gui::ElementPanel;
using qel::gui::diagram::HTMLParameterPanel;
using qel::gui::diagram::VyrTextEditor;

using reporttest::ChangeCounter;

class TestElementPanel : public QObject
{
    Q_OBJECT

private slots:
    // Reads the set names from column 0 of the top-level rows and compares them with a sorted
    // copy, so a new set does not break the case as long as it lands in order.
    void rowsAreTheSetsInNameOrder()
    {
        Element::Handle element = rendertest::filledRect(QRectF(10, 20, 30, 40), Qt::red);
        ElementPanel panel(element.get());
        QStandardItemModel *model = panel.getModel();
        QStringList sets;
        for (int row = 0; row < model->rowCount(); ++row)
            sets << model->item(row, 0)->text();
        QStringList sorted = sets;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sets, sorted);
        QVERIFY(sets.contains(QStringLiteral("Geometry")));
        QStandardItem *x = panel.cellOf(element->getParameter(QStringLiteral("x"), QStringLiteral("Geometry")));
        QVERIFY(x);
        // The x of the rectangle, 10, is shown without decimals although the element stores it as
        // a float.
        QCOMPARE(x->text(), QStringLiteral("10"));
        QVERIFY(x->flags() & Qt::ItemIsEditable);
    }

    void editsReachTheElementOnce()
    {
        Element::Handle element = rendertest::filledRect(QRectF(10, 20, 30, 40), Qt::red);
        ElementPanel panel(element.get());
        // Counting starts after the panel is built, so anything its construction might trigger is
        // left out.
        ChangeCounter changes(element.get());
        QStandardItem *x = panel.cellOf(element->getParameter(QStringLiteral("x"), QStringLiteral("Geometry")));

        // Text that is no number stays in the cell as typed, but the element keeps 10 and reports
        // no change.
        x->setText(QStringLiteral("abc"));
        QCOMPARE(element->getX(), 10.0f);
        QCOMPARE(x->text(), QStringLiteral("abc"));
        QCOMPARE(changes.count, 0);

        x->setText(QStringLiteral("12.5"));
        // 12.5 has an exact binary form, so the float can be compared directly.
        QCOMPARE(element->getX(), 12.5f);
        QCOMPARE(changes.count, 1);
    }

    void aDragInTheSceneUpdatesTheCellsWithoutASecondChange()
    {
        Form::Handle form(new Form());
        auto *page = new Page(210, 297);
        page->setMargin(0);
        Element::Handle element = rendertest::filledRect(QRectF(10, 20, 30, 40), Qt::red);
        page->addElement(element.get());
        form->addPage(page);
        graphics::GraphicsScene scene(form);
        scene.setMode(3);
        graphics::GraphicsElement *item = nullptr;
        // The scene can hold items of other kinds, so the cast picks out the element's frame. The
        // page has one element, so there is no choice between several.
        for (QGraphicsItem *candidate : scene.items())
            if (auto *e = dynamic_cast<graphics::GraphicsElement *>(candidate))
                item = e;
        QVERIFY(item);

        ElementPanel panel(element.get());
        ChangeCounter changes(element.get());
        item->setPos(50, 60); // what a drag of its frame does
        QCOMPARE(element->getPosition(), QPointF(50, 60));
        // Both coordinates moved, from (10, 20) to (50, 60), yet this counts as one change.
        // Filling the cells afterwards must not write back to the element and raise a second one.
        QCOMPARE(changes.count, 1);
        QCOMPARE(panel.cellOf(element->getParameter(QStringLiteral("x"), QStringLiteral("Geometry")))->text(),
                 QStringLiteral("50"));
        QCOMPARE(panel.cellOf(element->getParameter(QStringLiteral("y"), QStringLiteral("Geometry")))->text(),
                 QStringLiteral("60"));
    }

    void contextMenuOffersProperties()
    {
        Element::Handle element = rendertest::filledRect(QRectF(10, 20, 30, 40), Qt::red);
        // The caller owns the returned menu, so it is put into a unique_ptr.
        std::unique_ptr<QMenu> menu(element->createContextMenu());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Properties"));
    }

    void thePropertyDockGoesWithItsElement()
    {
        qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
        QVERIFY(overseer->getMainWindow());
        Element::Handle element = rendertest::filledRect(QRectF(10, 20, 30, 40), Qt::red);
        QWidget *dock = element->getEditorWidget();
        QVERIFY(dock);
        QVERIFY(!dock->isVisible());
        QCOMPARE(element->getEditorWidget(), dock); // made once
        QCOMPARE(dock->windowTitle(), QStringLiteral("Element Properties"));
        QVERIFY(dock->findChild<ElementPanel *>());
        // isVisible() is true just when the ancestors are shown too, so the main window comes up
        // before the dock is asked for.
        overseer->getMainWindow()->show();
        element->showEditorPanel();
        QVERIFY(dock->isVisible());
        // QPointer turns null when the widget is destroyed. It is set while the element still
        // lives, as the plain dock pointer could not tell.
        QPointer<QWidget> alive(dock);
        element = nullptr; // the last reference: the element goes, its dock later
        // The polling runs the event loop, which a deferred deletion needs in order to happen.
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    }

    void htmlPanelTakesOnlySavedText()
    {
        auto *text = new ElementText();
        // The handle keeps the element alive; the plain pointer beside it is there for the calls
        // that ElementText adds.
        Element::Handle hold(text);
        text->setText(QStringLiteral("<b>old</b>"));
        qel::main::AbstractParameter *parameter = text->getParameter(QStringLiteral("text"), QStringLiteral("Others"));
        QVERIFY(parameter);
        HTMLParameterPanel panel(parameter);
        // Loads the parameter's value into the panel's own copy and its label.
        panel.updateWidget();
        QCOMPARE(panel.getHtml(), QStringLiteral("<b>old</b>"));
        QCOMPARE(panel.getLabel()->text(), QStringLiteral("<b>old</b>"));
        // As plain text the label shows the tags themselves instead of bold type.
        QCOMPARE(panel.getLabel()->textFormat(), Qt::PlainText);
        // Comes before the spy, because QSignalSpy looks up the types of the signal's arguments
        // when it is built.
        qel::main::ParameterDelegate::registerMetaType();
        QSignalSpy finished(&panel, &HTMLParameterPanel::editingFinished);

        // Changed in the editor, closed with Discard: nothing taken.
        modaltest::whenShown<VyrTextEditor>([](VyrTextEditor *editor) {
            editor->getPrivate()->mp_TextEdit->selectAll();
            editor->getPrivate()->mp_TextEdit->insertPlainText(QStringLiteral("new"));
            // The answer is queued before close(), because close() raises the question about
            // unsaved text and waits for it.
            modaltest::answerNextBox(QMessageBox::Discard);
            editor->close();
        });
        // Called by name through the meta-object, so the slot's access does not matter. The direct
        // connection runs it within this call, so the checks below see the finished result.
        QMetaObject::invokeMethod(&panel, "showEditor", Qt::DirectConnection);
        QCOMPARE(panel.getHtml(), QStringLiteral("<b>old</b>"));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(text->getText(), QStringLiteral("<b>old</b>"));

        // Saved: the panel takes the HTML and reports the edit.
        modaltest::whenShown<VyrTextEditor>([](VyrTextEditor *editor) {
            editor->getPrivate()->mp_TextEdit->selectAll();
            editor->getPrivate()->mp_TextEdit->insertPlainText(QStringLiteral("new"));
            // Once saved there is nothing left to ask on close(), so no answer is queued this
            // time.
            editor->getPrivate()->fileSave();
            editor->close();
        });
        QMetaObject::invokeMethod(&panel, "showEditor", Qt::DirectConnection);
        // The spy counts over both rounds: 0 from the discarded one plus 1 from this one.
        QCOMPARE(finished.count(), 1);
        QVERIFY(panel.getHtml().contains(QStringLiteral("new")));
        // This step carries the panel's copy into the parameter, so the element's text is read
        // after it.
        QVERIFY(panel.setParameter());
        QVERIFY(text->getText().contains(QStringLiteral("new")));
    }

    // Edited where the user meets it: in the value cell of "Element Properties". The
    // "..." button lies inside the view with room for its text, and a click opens the
    // rich-text editor whose saved text reaches the element.
    void htmlPanelWorksInTheTreeCell()
    {
        qel::gui::diagram::installReportEditing(); // as the module's start does
        auto *text = new ElementText();
        Element::Handle hold(text);
        text->setText(QStringLiteral("<b>old</b> and a long line of HTML that is wider than the cell it is shown in"));
        qel::main::AbstractParameter *parameter = text->getParameter(QStringLiteral("text"), QStringLiteral("Others"));
        QVERIFY(parameter);
        ElementPanel panel(text);
        panel.resize(300, 500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTreeView *view = panel.getView();
        const QModelIndex index = panel.cellOf(parameter)->index();
        // Scrolled into view first, since a cell outside the viewport would fail the position
        // check below.
        view->scrollTo(index);
        view->setCurrentIndex(index);
        view->edit(index);
        // For a cell being edited, indexWidget() returns the open editor. If it is of another
        // type, the message below names its class.
        QWidget *cellEditor = view->indexWidget(index);
        auto *editor = qobject_cast<HTMLParameterPanel *>(cellEditor);
        QVERIFY2(editor, cellEditor ? cellEditor->metaObject()->className() : "no editor");
        QTRY_VERIFY(editor->isVisible());
        auto *button = editor->findChild<QPushButton *>();
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // The floor for both sides is the height of one text line, so a button squeezed flat or
        // narrow by the cell fails.
        QVERIFY2(button->height() >= button->fontMetrics().height() && button->width() >= button->fontMetrics().height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(button->width()).arg(button->height())));
        // The button lies inside the cell editor, so its corner is mapped to viewport coordinates
        // before the two rectangles are compared.
        const QRect inViewport(button->mapTo(view->viewport(), QPoint(0, 0)), button->size());
        QVERIFY2(view->viewport()->rect().contains(inViewport),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inViewport.x()).arg(inViewport.y()).arg(inViewport.width()).arg(inViewport.height())));

        // Shows that the click itself opened the editor. The lambda may hold it by reference
        // because it runs while this method is still waiting in the click.
        bool opened = false;
        modaltest::whenShown<VyrTextEditor>([&opened](VyrTextEditor *editor) {
            opened = true;
            editor->getPrivate()->mp_TextEdit->selectAll();
            editor->getPrivate()->mp_TextEdit->insertPlainText(QStringLiteral("new"));
            editor->getPrivate()->fileSave();
            editor->close();
        });
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QVERIFY(opened);
        // The cell's editor may pass its value on through the event loop, so the element is polled
        // rather than read at once.
        QTRY_VERIFY(text->getText().contains(QStringLiteral("new")));
        // selectAll() before the insertion replaces the whole text, so nothing of the old value
        // may remain.
        QVERIFY(!text->getText().contains(QStringLiteral("old")));
    }
};

QTEST_MAIN(TestElementPanel)
#include "tst_elementpanel.moc"
