#include "quarrow/RenderTestSupport.h"
#include "quarrow/gui/ModalHelpers.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementText.h"
#include "tests/CapturedLog.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <deque>
#include <memory>

using namespace qel::diagram::report;
using qel::diagram::report::gui::ReportEditor;
using rendertest::filledRect;

namespace {

/// A form of one page holding a text with "ü" and "€" and, after it, a rectangle.
Form::Handle formWithUmlauts(Element::Handle *rectangle)
{
    Form::Handle form(new Form());
    auto *page = new Page(210, 297);
    page->setMargin(20);
    auto *text = new ElementText();
    // The text has 21 characters but takes 27 bytes in UTF-8: ü, ß, ü and ° need two bytes each
    // and € needs three. A range counted in bytes would therefore be 6 too far for anything
    // written after this text.
    text->setText(QStringLiteral("Grüße für 5 € und 30°"));
    page->addElement(text);
    *rectangle = filledRect(QRectF(30, 100, 40, 20), Qt::red);
    // Later tests find this rectangle on the page by its x of 30, so a change of that number has
    // to be carried into them.
    page->addElement(rectangle->get());
    form->addPage(page);
    return form;
}

/// A rectangle that cannot be written: the store refuses a form holding it.
class UnwritableRectangle : public ElementDrawing
{
public:
    UnwritableRectangle() : ElementDrawing(RECTANGLE, QStringLiteral("Rectangle")) {}
    // A clone has the same type, so a copied form would refuse to be written as well.
    Element *clone() const override { return new UnwritableRectangle(); }
    bool saveInternal(QXmlStreamWriter &) const override { return false; }
};

// Replaces the whole code the way typing over a selection does, so the editor sees an edit and not
// a freshly loaded document. The code tab has to be opened first: entering it can write the form's
// own text into the edit, which would overwrite text put there earlier.
void setCodeText(ReportEditor &editor, const QString &text)
{
    editor.getTabs()->setCurrentIndex(0);
    editor.getCodeEdit()->selectAll();
    editor.getCodeEdit()->insertPlainText(text);
}

} // namespace

// Qt Test runs each private slot as a test of its own, in the order of declaration. The tests
// share the document store and the static hooks, and several of them use the same document name
// "stored", so they rely on cleanup() to start from an empty store.
class TestReportEditor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, also when a check has
    // failed. It puts default-constructed hooks back and empties the store, since both outlive the
    // editors and would otherwise leak into the next test.
    void cleanup()
    {
        ReportEditor::setNameAsker(ReportEditor::NameAsker());
        ReportEditor::setFileChooser(ReportEditor::FileChooser());
        DocumentManager::getInstance()->clear();
    }

    void aNewEditorShowsTheTemplate()
    {
        // Pins the template's length, so that an edit of the template is noticed here before it
        // confuses the tests that replace parts of it.
        QCOMPARE(ReportEditor::Template.length(), 194);
        // A project name that the store does not hold must end in the same state as no name at
        // all: the template is shown and getName() is empty, so the unknown name is not taken
        // over.
        for (const QString &name : {QString(), QStringLiteral("project://missing")}) {
            ReportEditor editor(name);
            QCOMPARE(editor.getCodeEdit()->toPlainText(), ReportEditor::Template);
            QCOMPARE(editor.getName(), QString());
            QCOMPARE(editor.windowTitle(), QStringLiteral("unnamed[*] - Document"));
            QCOMPARE(editor.getForm()->getPages().size(), size_t(1));
            QCOMPARE(editor.getForm()->getPages().front()->getPageSize(), QSizeF(210, 297));
            QCOMPARE(editor.getToolbarNames(), QStringList({QStringLiteral("File"), QStringLiteral("View"),
                                                            QStringLiteral("Page"), QStringLiteral("Elements")}));
            QCOMPARE(editor.getToolbar(QStringLiteral("Elements"))->actions().size(), 8);
            QVERIFY(editor.getTabs()->isTabEnabled(1));
            QCOMPARE(editor.getTabs()->currentIndex(), 1);
        }
    }

    void everyIconTheEditorNamesExists()
    {
        ReportEditor editor;
        for (const QString &group : editor.getToolbarNames())
            for (QAction *action : editor.getToolbar(group)->actions())
                QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
    }

    void anInvalidTagDisablesDesignUntilFixed()
    {
        ReportEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QString broken = ReportEditor::Template;
        // The unknown tag goes on a line of its own just before the closing page tag, so the text
        // stays well-formed XML and only the check against the report format can refuse it.
        broken.replace(QStringLiteral("\t</page>"), QStringLiteral("\t<bogus/>\n\t</page>"));
        setCodeText(editor, broken);
        // Typed code is applied after a pause, not at once. The macro keeps the event loop running
        // and polls until the design tab is disabled; the 20 seconds are only an upper limit, not
        // a wait.
        QTRY_VERIFY_WITH_TIMEOUT(!editor.getTabs()->isTabEnabled(1), 20000);
        QVERIFY(!editor.getMessageLabel()->text().isEmpty());
        QCOMPARE(editor.getCodeEdit()->getErrorLine(), 7);

        QString fixed = ReportEditor::Template;
        // The valid text also adds a second page, so the checks below can tell a form rebuilt from
        // the code (2 pages) from the one the editor began with (1 page).
        fixed.replace(QStringLiteral("\t</page>"), QStringLiteral("\t</page>\n\t<page pagewidth=\"100\" pageheight=\"100\">\n\t</page>"));
        setCodeText(editor, fixed);
        QTRY_VERIFY_WITH_TIMEOUT(editor.getTabs()->isTabEnabled(1), 20000);
        // -1 means that no line is marked as wrong, so the earlier mark has to be cleared and not
        // just left in place.
        QCOMPARE(editor.getCodeEdit()->getErrorLine(), -1);
        QCOMPARE(editor.getForm()->getPages().size(), size_t(2));
        QCOMPARE(editor.getGraphicsScene()->getPageItems().size(), 2);
    }

    void aMoveInDesignRegeneratesTheCode()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("stored")));
        ReportEditor editor(QStringLiteral("project://stored"));
        QCOMPARE(editor.getName(), QStringLiteral("project://stored"));
        QCOMPARE(editor.windowTitle(), QStringLiteral("stored[*] - Document"));
        // The code of a stored form is written only when the code tab is first opened. Until then
        // the edit is empty, and a test that needs the text has to visit tab 0 first.
        QVERIFY(editor.getCodeEdit()->toPlainText().isEmpty());
        editor.getTabs()->setCurrentIndex(0);
        QVERIFY(editor.getCodeEdit()->toPlainText().contains(QStringLiteral("x=\"30\"")));

        editor.getTabs()->setCurrentIndex(1);
        const Page::Handle page = editor.getForm()->getPages().front();
        // Moves the element in the model itself, without the mouse. Going back to the code tab
        // then has to write the text anew, with x=44 where 30 stood. Comparing floats with == is
        // fine here because 30 is exactly representable.
        for (const Element::Handle &element : page->getElements())
            if (element->getX() == 30.0f)
                element->setPosition(44, 100);
        editor.getTabs()->setCurrentIndex(0);
        QVERIFY(editor.getCodeEdit()->toPlainText().contains(QStringLiteral("x=\"44\"")));
    }

    void rangesAreCharacterIndicesAfterUmlauts()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("umlauts")));
        ReportEditor editor(QStringLiteral("project://umlauts"));
        editor.getTabs()->setCurrentIndex(0); // the form becomes text, ranges by the writer
        const QString text = editor.getCodeEdit()->toPlainText();
        const Page::Handle page = editor.getForm()->getPages().front();
        QCOMPARE(page->getElements().size(), size_t(2));
        for (const Element::Handle &element : page->getElements()) {
            // A range holds the index of the element's first character in x() and the index just
            // past its last one in y(). The cut made from it must therefore start with the opening
            // tag and end with the closing one; an offset of a single character breaks one of the
            // two checks.
            const QPoint range = editor.getElementRange(element.get());
            QVERIFY(range.y() > range.x());
            const QString xml = text.mid(range.x(), range.y() - range.x());
            QVERIFY2(xml.startsWith(QStringLiteral("<rect")) || xml.startsWith(QStringLiteral("<text")), qPrintable(xml));
            QVERIFY2(xml.endsWith(QStringLiteral("/>")) || xml.endsWith(QStringLiteral("</text>")), qPrintable(xml));
        }
        // Read back from the text, the load visitor gives the same ranges.
        editor.validateSyntax();
        // The elements are fetched from the editor again, because validating reads the text into a
        // form and the page held above may belong to the previous one. The text taken before still
        // serves for the comparison, so validating must not alter it.
        for (const Element::Handle &element : editor.getForm()->getPages().front()->getElements()) {
            const QPoint range = editor.getElementRange(element.get());
            const QString xml = text.mid(range.x(), range.y() - range.x());
            QVERIFY2(xml.startsWith(QLatin1Char('<')) && xml.endsWith(QLatin1Char('>')), qPrintable(xml));
        }
    }

    void selectingAnElementHighlightsItsText()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("select")));
        ReportEditor editor(QStringLiteral("project://select"));
        editor.resize(800, 900);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The trip to the code tab makes the editor write its text, without which there would be
        // no range to highlight. The design tab must be back in front before the click, since its
        // view receives the mouse.
        editor.getTabs()->setCurrentIndex(0);
        editor.getTabs()->setCurrentIndex(1);
        gui::EditableSceneView *view = editor.getDesignView();
        graphics::GraphicsElement *item = nullptr;
        // The scene also holds items that are not elements, such as the pages, so each candidate
        // is cast and skipped when the cast gives null.
        for (QGraphicsItem *candidate : editor.getGraphicsScene()->items())
            if (auto *element = dynamic_cast<graphics::GraphicsElement *>(candidate))
                if (element->getElement()->getX() == 30.0f)
                    item = element;
        QVERIFY(item);
        // Converts the rectangle's centre from scene to viewport coordinates. The click goes to
        // the viewport and not to the view, because a scroll area gets its mouse events there.
        const QPoint at = view->mapFromScene(item->sceneBoundingRect().center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(view->getSelectedElement(), item->getElement().get());
        const QPoint range = editor.getElementRange(item->getElement().get());
        // One click has to reach the code side as well: the highlight covers exactly the element's
        // range and the text cursor is placed at its start.
        QCOMPARE(editor.getCodeEdit()->getHighlightStart(), range.x());
        QCOMPARE(editor.getCodeEdit()->getHighlightEnd(), range.y());
        QCOMPARE(editor.getCodeEdit()->textCursor().position(), range.x());
    }

    void cursorLabel()
    {
        ReportEditor editor;
        editor.loadFromXmlString(QStringLiteral("ab\ncd"));
        QTextCursor cursor = editor.getCodeEdit()->textCursor();
        cursor.setPosition(4);
        editor.getCodeEdit()->setTextCursor(cursor);
        QCOMPARE(editor.getPositionLabel()->text(), QStringLiteral("2 : 2 : 4"));
    }

    void grabSizes()
    {
        // The height follows from scaling the first argument to 4960 and keeping the ratio: 800 *
        // 4960 / 1000 = 3968, and a square gives 4960.
        QCOMPARE(ReportEditor::grabHeight(1000, 800), 3968);
        QCOMPARE(ReportEditor::grabHeight(1000, 1000), 4960);
        // Here the scaled height is 4960 / 2481, just under 2. A width of zero and a far too tall
        // result must also come back below 2, so a caller can tell these cases from a usable
        // height by one comparison.
        QVERIFY(ReportEditor::grabHeight(2481, 1) < 2);
        QVERIFY(ReportEditor::grabHeight(0, 800) < 2);
        QVERIFY(ReportEditor::grabHeight(100, 1000) < 2); // 49600 pixels high
    }

    void aDiagramNeedsTwoModels()
    {
        ReportEditor editor;
        // The log is captured only after the editor has been built, so the message looked for
        // comes from addDiagram(). No models are loaded in this test, which is what makes the call
        // give up with a warning.
        testsupport::CapturedLog log;
        editor.addDiagram();
        QVERIFY(log.sink->contains(QStringLiteral("A diagram needs at least two models")));
    }

    void groupingTakesOnlyThePageOfTheFirstElement()
    {
        ReportEditor editor;
        Form::Handle form = editor.getForm();
        Page *first = form->getPages().front().get();
        auto *second = new Page(210, 297);
        form->addPage(second);
        const Element::Handle a = filledRect(QRectF(30, 30, 10, 10), Qt::red);
        const Element::Handle b = filledRect(QRectF(50, 30, 10, 10), Qt::red);
        const Element::Handle c = filledRect(QRectF(30, 30, 10, 10), Qt::blue);
        first->addElement(a.get());
        first->addElement(b.get());
        second->addElement(c.get());
        // The elements were added to the pages directly, so the scene is given the form again to
        // build the items for them.
        editor.getGraphicsScene()->setForm(form);

        testsupport::CapturedLog log;
        // The element of the other page stands in the middle on purpose: c must be skipped with
        // one warning, and b, which comes after it, must still join the group. The first element,
        // a, decides which page counts.
        editor.groupElements({a.get(), c.get(), b.get()});
        // The group takes the place of its two members, so the page's own list shrinks from 2
        // entries to 1, while a and b name the group as their parent.
        QCOMPARE(first->getElements().size(), size_t(1));
        const Element::Handle group = *first->getElements().begin();
        QVERIFY(group->isGroup());
        QVERIFY(a->getGroup() == group.get() && b->getGroup() == group.get());
        QVERIFY(second->hasElement(c.get()));
        int warnings = 0;
        for (const auto &record : log.sink->records())
            warnings += record.message.contains(QStringLiteral("You can only group elements on the same page")) ? 1 : 0;
        QCOMPARE(warnings, 1);
        int groupItems = 0;
        for (QGraphicsItem *item : editor.getGraphicsScene()->items())
            if (auto *element = dynamic_cast<graphics::GraphicsElement *>(item))
                groupItems += element->getElement() == group ? 1 : 0;
        // Exactly one item may show the group: none would leave it invisible, and two would draw
        // it twice.
        QCOMPARE(groupItems, 1);

        editor.ungroupElement(group.get());
        QVERIFY(first->hasElement(a.get()) && first->hasElement(b.get()) && !first->hasElement(group.get()));
    }

    void savingUnnamedAsksForAName()
    {
        QVERIFY(DocumentManager::getInstance()->save(Form::Handle(new Form()).get(), QStringLiteral("taken")));
        // One row of the table: the names given in turn, the answer to the question about
        // overwriting, whether the save succeeds, and the name the editor has afterwards. NoButton
        // means that no question is expected.
        struct Case
        {
            QStringList answers;
            QMessageBox::StandardButton overwrite;
            bool saved;
            QString name;
        };
        // The rows in order: blanks around a name are trimmed; No on a taken name asks for another
        // one; Cancel gives up; Yes overwrites; an empty name gives up without a question.
        for (const Case &c : {Case{{QStringLiteral(" fresh ")}, QMessageBox::NoButton, true, QStringLiteral("fresh")},
                              Case{{QStringLiteral("taken"), QStringLiteral("other")}, QMessageBox::No, true,
                                   QStringLiteral("other")},
                              Case{{QStringLiteral("taken")}, QMessageBox::Cancel, false, QString()},
                              Case{{QStringLiteral("taken")}, QMessageBox::Yes, true, QStringLiteral("taken")},
                              Case{{QString()}, QMessageBox::NoButton, false, QString()}}) {
            // The queue sits behind a shared pointer so that copies of the hook take names from
            // the same queue, and so that the lambda can remove entries without being mutable.
            auto answers = std::make_shared<std::deque<QString>>(c.answers.begin(), c.answers.end());
            ReportEditor::setNameAsker([answers] {
                // Once the names are used up, an empty one is returned. That ends the save, so an
                // unexpected further request fails the checks and does not loop.
                if (answers->empty())
                    return QString();
                const QString next = answers->front();
                answers->pop_front();
                return next;
            });
            ReportEditor editor;
            if (c.overwrite != QMessageBox::NoButton)
                modaltest::answerNextBox(c.overwrite);
            QCOMPARE(editor.saveToProject(), c.saved);
            QCOMPARE(editor.getName(), c.name.isEmpty() ? QString() : QStringLiteral("project://") + c.name);
            if (c.saved) {
                QVERIFY(DocumentManager::getInstance()->exists(c.name));
                QCOMPARE(editor.windowTitle(), c.name + QStringLiteral("[*] - Document"));
                QVERIFY(!editor.isWindowModified());
            }
        }
    }

    // What the user types into the template's comments is stored with the document and
    // shown again when it is edited; a design change keeps it as well.
    void templateCommentsSurviveSaveAndLoad()
    {
        ReportEditor::setNameAsker([] { return QStringLiteral("MyDoc"); });
        {
            ReportEditor editor;
            QString typed = editor.getCodeEdit()->toPlainText();
            typed.replace(QStringLiteral("<!-- Description: -->"), QStringLiteral("<!-- Description: MARKERABC -->"));
            setCodeText(editor, typed);
            QVERIFY(editor.saveToProject());
        }
        const QByteArray stored = DocumentManager::getInstance()->getDocument(QStringLiteral("MyDoc"))->getData();
        // Looks at the stored bytes themselves. The untouched Author comment is checked too,
        // because the template's comments must be kept whether or not they were filled in.
        QVERIFY2(stored.contains("<!-- Description: MARKERABC -->") && stored.contains("<!-- Author: -->"),
                 stored.constData());
        ReportEditor editor(QStringLiteral("project://MyDoc"));
        // Adding a page changes the design, so the code has to be written from the form again
        // instead of being shown as stored. The comment has to survive that step too.
        editor.addPage();
        editor.getTabs()->setCurrentIndex(0);
        QVERIFY2(editor.getCodeEdit()->toPlainText().contains(QStringLiteral("<!-- Description: MARKERABC -->")),
                 qPrintable(editor.getCodeEdit()->toPlainText()));
    }

    // A comment inside the form element cannot be stored: the save says so first, and
    // stores nothing unless the user agrees.
    void commentsThatCannotBeKeptAreAskedAbout_data()
    {
        // The answer travels as an int, a type the test data already knows, and is cast back to a
        // button where it is used.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("keep them") << int(QMessageBox::No) << false;
        QTest::newRow("save without them") << int(QMessageBox::Yes) << true;
    }

    void commentsThatCannotBeKeptAreAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        ReportEditor::setNameAsker([] { return QStringLiteral("inner"); });
        ReportEditor editor;
        QString typed = editor.getCodeEdit()->toPlainText();
        typed.replace(QStringLiteral("</page>"), QStringLiteral("<!-- inside --></page>"));
        setCodeText(editor, typed);
        QString asked;
        modaltest::answerNextBox(QMessageBox::StandardButton(answer), &asked);
        QCOMPARE(editor.saveToProject(), saved);
        // The count is 1 although the template brings comments of its own: those can be stored and
        // so are not part of the question.
        QVERIFY2(asked.contains(QStringLiteral("1 comment(s) of the code cannot be kept")), qPrintable(asked));
        QCOMPARE(DocumentManager::getInstance()->exists(QStringLiteral("inner")), saved);
        // After a refusal the typed text must still be there, comment included, so that the user
        // can move it.
        if (!saved)
            QCOMPARE(editor.getCodeEdit()->toPlainText(), typed);
    }

    void switchingTabsLeavesNothingUnsaved()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("stored")));
        for (const QString &name : {QString(), QStringLiteral("project://stored")}) {
            ReportEditor editor(name);
            // Opening the code tab fills the edit from the form, which changes the text without
            // being an edit. None of these switches may set the changed mark, neither for an
            // unnamed editor nor for a stored document.
            for (int tab : {0, 1, 0, 1, 0})
                editor.getTabs()->setCurrentIndex(tab);
            QVERIFY2(!editor.isWindowModified(), qPrintable(name));
        }
    }

    // Save right after typing, before the pause that applies the code: the typed text is
    // what is saved and what stays; text that does not validate is refused and kept.
    void saveRightAfterTypingKeepsTheText()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("stored")));
        ReportEditor editor(QStringLiteral("project://stored"));
        editor.getTabs()->setCurrentIndex(0);
        QString typed = editor.getCodeEdit()->toPlainText();
        typed.replace(QStringLiteral("</form>"), QStringLiteral("<page pagewidth=\"100\" pageheight=\"50\"/></form>"));
        setCodeText(editor, typed);
        // No events are handled between typing and saving, so the delayed check has not run yet
        // and the save has to apply the text itself. The second page found in the store below
        // proves that it did.
        QVERIFY(editor.saveToProject());
        QCOMPARE(editor.getCodeEdit()->toPlainText(), typed);
        QVERIFY(!editor.isWindowModified());
        {
            // The caller owns the form that loadForm() returns, hence the unique_ptr.
            std::unique_ptr<Form> stored(DocumentManager::getInstance()->loadForm(QStringLiteral("stored")));
            QVERIFY(stored);
            QCOMPARE(stored->getPages().size(), size_t(2));
        }

        QString broken = typed;
        broken.replace(QStringLiteral("</form>"), QStringLiteral("<bogus/></form>"));
        setCodeText(editor, broken);
        QString shown;
        modaltest::answerNextBox(QMessageBox::Ok, &shown);
        QVERIFY(!editor.saveToProject());
        QVERIFY2(shown.contains(QStringLiteral("not valid")), qPrintable(shown));
        // The schema's message is shown as the words it says, not as its HTML markup.
        QVERIFY2(shown.contains(QStringLiteral("bogus")), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1Char('<')) && !shown.contains(QStringLiteral("XQuery")), qPrintable(shown));
        QCOMPARE(editor.getCodeEdit()->toPlainText(), broken);
        QVERIFY(editor.isWindowModified());
        std::unique_ptr<Form> stored(DocumentManager::getInstance()->loadForm(QStringLiteral("stored")));
        // Still 2 pages: the refused save left the result of the earlier one in place.
        QCOMPARE(stored->getPages().size(), size_t(2));
    }

    // A stored form with an element the format does not know: said when it opens, shown
    // as stored, and never saved without it.
    void aStoredFormOutsideTheFormatIsKept()
    {
        const QByteArray stored = "<?xml version=\"1.0\"?>\n<form version=\"0.1\"><page pagewidth=\"210\" "
                                  "pageheight=\"297\"><futurething size=\"3\"/></page></form>\n";
        auto *document = new qel::diagram::report::Document(QStringLiteral("odd"), qel::diagram::report::Document::FORM);
        // The bytes are put into the document directly, since saving a form could not produce an
        // element that the format does not know.
        document->setData(stored);
        DocumentManager::getInstance()->addDocument(QStringLiteral("odd"), document);
        QString opened;
        // Armed before the editor is created, because opening the document is what brings up the
        // message. The polling check after it also covers a box that appears only once the event
        // loop runs.
        modaltest::answerNextBox(QMessageBox::Ok, &opened);
        ReportEditor editor(QStringLiteral("project://odd"));
        QTRY_VERIFY(!opened.isEmpty());
        QVERIFY2(opened.contains(QStringLiteral("does not follow the report format")), qPrintable(opened));
        QVERIFY2(opened.contains(QStringLiteral("futurething")), qPrintable(opened));
        QVERIFY2(!opened.contains(QLatin1Char('<')), qPrintable(opened));
        // With no usable form to write text from, the stored bytes are shown unchanged. The editor
        // therefore stays on the code tab with design disabled, and counts as unmodified.
        QCOMPARE(editor.getCodeEdit()->toPlainText(), QString::fromUtf8(stored));
        QCOMPARE(editor.getTabs()->currentIndex(), 0);
        QVERIFY(!editor.getTabs()->isTabEnabled(1));
        QVERIFY(!editor.isWindowModified());

        QString refused;
        modaltest::answerNextBox(QMessageBox::Ok, &refused);
        QVERIFY(!editor.saveToProject());
        QVERIFY2(refused.contains(QStringLiteral("not valid")), qPrintable(refused));
        QCOMPARE(DocumentManager::getInstance()->getDocument(QStringLiteral("odd"))->getData(), stored);
    }

    // An image whose picture cannot be read (its file is not beside the report) keeps the
    // form editable: the code shows, a move is saved, the image stays as a frame.
    void aFormWithAnImageWithoutPictureIsSaved()
    {
        const QByteArray stored =
            "<?xml version=\"1.0\"?>\n<form version=\"0.1\"><page pagewidth=\"210\" pageheight=\"297\">"
            "<img x=\"10\" y=\"10\" width=\"30\" height=\"20\" id=\"logo\" src=\"../elsewhere/logo.png\"/>"
            "<rect x=\"30\" y=\"100\" width=\"40\" height=\"20\"/></page></form>\n";
        auto *document = new qel::diagram::report::Document(QStringLiteral("pictured"), qel::diagram::report::Document::FORM);
        document->setData(stored);
        DocumentManager::getInstance()->addDocument(QStringLiteral("pictured"), document);
        // The capture has to start before the editor is created, as the warning about the picture
        // is logged while the form is loaded.
        testsupport::CapturedLog log;
        ReportEditor editor(QStringLiteral("project://pictured"));
        QVERIFY(log.sink->contains(QStringLiteral("Could not load external image")));
        editor.getTabs()->setCurrentIndex(0);
        QVERIFY2(editor.getCodeEdit()->toPlainText().contains(QStringLiteral("id=\"logo\"")),
                 qPrintable(editor.getCodeEdit()->toPlainText()));
        editor.getTabs()->setCurrentIndex(1);
        for (const Element::Handle &element : editor.getForm()->getPages().front()->getElements())
            if (element->getX() == 30.0f)
                element->setPosition(44, 100);
        QString asked;
        // No box is expected here. The answer is armed so that an unexpected one cannot block the
        // test, and its text would show up in the check of asked below.
        QPointer<QTimer> answering = modaltest::answerNextBox(QMessageBox::No, &asked);
        QVERIFY(editor.saveToProject());
        // Removes the unused timer so that it cannot answer a later box. The QPointer is null if
        // the timer is already gone, and deleting null does nothing.
        delete answering.data();
        QVERIFY2(asked.isEmpty(), qPrintable(asked));
        QVERIFY(!editor.isWindowModified());
        const QByteArray saved = DocumentManager::getInstance()->getDocument(QStringLiteral("pictured"))->getData();
        QVERIFY2(saved.contains("x=\"44\"") && saved.contains("id=\"logo\""), saved.constData());
        QVERIFY(!log.sink->contains(QStringLiteral("Could not save null-image!")));
    }

    // A form the store cannot take is not called saved: the store keeps what it had, the
    // editor its changed mark, and the user is told.
    void aFormTheStoreRefusesStaysChanged()
    {
        Element::Handle rectangle;
        QVERIFY(DocumentManager::getInstance()->save(formWithUmlauts(&rectangle).get(), QStringLiteral("stored")));
        const QByteArray before = DocumentManager::getInstance()->getDocument(QStringLiteral("stored"))->getData();
        ReportEditor editor(QStringLiteral("project://stored"));
        editor.getForm()->getPages().front()->addElement(new UnwritableRectangle());
        editor.getForm()->setModified(true);
        editor.getTabs()->setCurrentIndex(0);
        editor.getTabs()->setCurrentIndex(1);
        // The mark has to be set before the save; otherwise finding it afterwards would prove
        // nothing.
        QVERIFY(editor.isWindowModified());
        QStringList shown;
        // The answers are used in order: Yes for a question that may come first, Ok for the
        // closing message. Only the last box shown is checked, so the number of boxes may vary.
        QPointer<QTimer> answering = modaltest::answerBoxes({QMessageBox::Yes, QMessageBox::Ok}, &shown);
        QVERIFY(!editor.saveToProject());
        delete answering.data();
        QVERIFY2(!shown.isEmpty() && shown.back().contains(QStringLiteral("was not saved")), qPrintable(shown.join('|')));
        QVERIFY(editor.isWindowModified());
        QVERIFY(editor.getForm()->isModified());
        QCOMPARE(DocumentManager::getInstance()->getDocument(QStringLiteral("stored"))->getData(), before);
    }

    void reportFilesRoundTripAsUtf8()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("grüße.reportx"));
        // Stands in for the file dialog and returns the same path whatever it is asked. The path
        // is captured by value, as the hook is static and is reset only in cleanup(), after this
        // function has returned. Its umlauts test the file name along with the content.
        ReportEditor::setFileChooser([path](const QString &, bool, const QStringList &) { return path; });
        QString text = ReportEditor::Template;
        text.replace(QStringLiteral("\t</page>"),
                     QStringLiteral("\t\t<text><![CDATA[Grüße für 5 €]]></text>\n\t</page>"));
        ReportEditor writer;
        writer.loadFromXmlString(text);
        writer.saveFile();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares bytes, not decoded text, so a wrong encoding, an added byte-order mark or
        // changed line ends would all fail here.
        QCOMPARE(file.readAll(), text.toUtf8());
        file.close();

        ReportEditor reader;
        QVERIFY(reader.loadFromFile(path));
        QCOMPARE(reader.getCodeEdit()->toPlainText(), text);
        QCOMPARE(reader.getName(), path);
        QCOMPARE(reader.windowTitle(), QStringLiteral("grüße.reportx[*] - Document"));
        auto *element = dynamic_cast<ElementText *>(reader.getForm()->getPages().front()->getElements().begin()->get());
        QVERIFY(element);
        QCOMPARE(element->getText(), QStringLiteral("Grüße für 5 €"));

        // A byte-order mark names the encoding.
        const QString utf16 = folder.filePath(QStringLiteral("wide.reportx"));
        QFile wide(utf16);
        QVERIFY(wide.open(QIODevice::WriteOnly));
        QTextStream stream(&wide);
        stream.setCodec("UTF-16LE");
        // The mark has to be requested before the first write. The flush further down moves the
        // stream's buffer into the file before it is closed.
        stream.setGenerateByteOrderMark(true);
        stream << text;
        stream.flush();
        wide.close();
        ReportEditor bom;
        QVERIFY(bom.loadFromFile(utf16));
        QCOMPARE(bom.getCodeEdit()->toPlainText(), text);
    }

    void aRefusedFileLeavesTheOpenForm()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("broken.reportx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<form version=\"0.1\"><page><bogus/></page></form>");
        file.close();
        ReportEditor editor;
        // The extra page makes this form differ from a new one. Had a failed load reset the editor
        // to the template, the count would be 1 and not 2.
        editor.addPage();
        editor.getTabs()->setCurrentIndex(0);
        const QString before = editor.getCodeEdit()->toPlainText();
        // Two ways to fail are covered: a file that is read but does not follow the format, and
        // one that does not exist. Neither may touch the text, the form or the name.
        QVERIFY(!editor.loadFromFile(path));
        QVERIFY(!editor.loadFromFile(folder.filePath(QStringLiteral("missing.reportx"))));
        QCOMPARE(editor.getCodeEdit()->toPlainText(), before);
        QCOMPARE(editor.getForm()->getPages().size(), size_t(2));
        QCOMPARE(editor.getName(), QString());
        QVERIFY(!editor.getMessageLabel()->text().isEmpty());
    }

    void closingAsksUnlessTheProjectChanges()
    {
        {
            QWidget window;
            // The parent widget owns the editor and deletes it at the end of the block, so the
            // pointer stays usable for the checks after close().
            auto *editor = new ReportEditor(QString(), &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            editor->addPage();
            QString question;
            modaltest::answerNextBox(QMessageBox::Discard, &question);
            QVERIFY(editor->close());
            QCOMPARE(question, QStringLiteral("Document has been changed, save changes?"));
        }
        {
            QWidget window;
            auto *editor = new ReportEditor(QString(), &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            editor->addPage();
            modaltest::answerNextBox(QMessageBox::Cancel);
            // Cancel has to reach the caller as a refused close, which leaves the editor open for
            // the event that follows.
            QVERIFY(!editor->close());
            // A project being loaded closes it without a question.
            qel::main::EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_NEW);
            // No answer is armed for this step, so a question would block the test instead of
            // passing unnoticed.
            QVERIFY(!editor->isVisible());
        }
    }

    void elementShortcutsActOnlyInDesign()
    {
        ReportEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // With this context a shortcut acts only while the focus is in the widget it belongs to or
        // in one of its children. Keys such as Ctrl+A then stay with the code edit while that has
        // the focus.
        for (QAction *action : editor.getToolbar(QStringLiteral("Elements"))->actions())
            QCOMPARE(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        editor.getTabs()->setCurrentIndex(0);
        // The suite's tests share one X server side by side, and another test's window may
        // take the input focus at any moment: the editor is made Qt's active window right
        // before the key, with no event handled in between.
        QApplication::setActiveWindow(&editor);
        editor.getCodeEdit()->setFocus();
        QVERIFY(editor.getCodeEdit()->hasFocus());
        QTest::keyClick(editor.getCodeEdit(), Qt::Key_A, Qt::ControlModifier);
        // Only the lengths are compared: selectedText() returns a paragraph separator, U+2029, for
        // each line break, so the strings differ although they are equally long.
        QCOMPARE(editor.getCodeEdit()->textCursor().selectedText().length(), ReportEditor::Template.length());
    }

    void theViewerHandsItsWindowToTheEditor()
    {
        QVERIFY(DocumentManager::getInstance()->save(rendertest::colouredForm({QSizeF(100, 100)}).get(),
                                                      QStringLiteral("viewed")));
        QMdiArea area;
        auto *viewer = new gui::ReportViewer(QStringLiteral("project://viewed"));
        QMdiSubWindow *window = area.addSubWindow(viewer);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Turns null once the viewer is deleted, which shows that it was really destroyed and not
        // just taken out of the window.
        QPointer<gui::ReportViewer> alive(viewer);
        // The slot is called by name, and the direct connection runs it before the call returns,
        // so the window must already hold the editor on the next line.
        QMetaObject::invokeMethod(viewer, "editForm", Qt::DirectConnection);
        auto *editor = qobject_cast<ReportEditor *>(window->widget());
        QVERIFY(editor);
        QCOMPARE(editor->getName(), QStringLiteral("project://viewed"));
        // The viewer may be deleted only after control is back in the event loop, so its end is
        // polled for and not checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file included after it
// supplies the class's meta-object, which is needed here because Q_OBJECT is used in a source
// file.
QTEST_MAIN(TestReportEditor)
#include "tst_reporteditor.moc"
