/*
 * Drives the rich text editor window through its public calls and, by way of getPrivate(), through
 * the actions, boxes and slots behind it. Each test builds its own editor, so no editor state
 * passes from one to the next. The save and close tests load text with setText, which leaves the
 * window unmodified, then type through the inner QTextEdit so that the modified flag rises, and
 * check what fileSave() or close() makes of it. Where a modal question will appear, its answer is
 * arranged before close() is called, because the box holds up the call until it is answered.
 */
#include "quarrow/gui/ModalHelpers.h"

#include "quarrow/gui/text/VyrTextEditor.h"
#include "quarrow/gui/text/VyrTextEditorPrivate.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

using qel::gui::diagram::VyrTextEditor;
using qel::gui::diagram::VyrTextEditorPrivate;

namespace {

// textCursor() returns a copy, so moving it changes nothing on screen until setTextCursor() hands
// it back. setPosition() also drops a selection, which leaves a bare cursor.
void putCursor(QTextEdit *edit, int position)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
}

/// Types over the whole text, as a user does (setPlainText would clear the modified flag).
void replaceText(VyrTextEditor &editor, const QString &text)
{
    editor.getPrivate()->mp_TextEdit->selectAll();
    editor.getPrivate()->mp_TextEdit->insertPlainText(text);
}

} // namespace

class TestVyrTextEditor : public QObject
{
    Q_OBJECT

private slots:
    void actionsFollowTheText()
    {
        VyrTextEditor editor;
        VyrTextEditorPrivate *d = editor.getPrivate();
        editor.setText(QStringLiteral("<html><body><p align=\"center\">plain <b>bold</b></p></body></html>"));
        QVERIFY(d->mp_Center->isChecked());
        QVERIFY(!d->mp_Bold->isChecked());
        QVERIFY(!editor.isWindowModified());
        QVERIFY(!d->mp_Save->isEnabled());

        // The text reads "plain bold": six characters stand before the b, so position 8 falls
        // between the o and the l.
        putCursor(d->mp_TextEdit, 8); // inside "bold"
        QVERIFY(d->mp_Bold->isChecked());
        const QFont font = d->mp_TextEdit->currentCharFormat().font();
        QCOMPARE(d->mp_SizeBox->currentText(), QString::number(font.pointSizeF()));
    }

    void boldGoesToTheWordUnderTheCursorAndTheNextTyping()
    {
        VyrTextEditor editor;
        VyrTextEditorPrivate *d = editor.getPrivate();
        editor.setText(QStringLiteral("hello world"));
        putCursor(d->mp_TextEdit, 2);
        // setChecked() emits toggled() but not triggered(), so the slot is called by hand on the
        // next line.
        d->mp_Bold->setChecked(true);
        d->textBold();
        const QTextBlock block = d->mp_TextEdit->document()->firstBlock();
        QTextCursor probe(block);
        // charFormat() describes the character before the position: 1 reads the h of "hello" and 8
        // the first o of "world". With nothing selected, bold must reach the first word and stop
        // there.
        probe.setPosition(1);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(8);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Normal));
        QCOMPARE(d->mp_TextEdit->currentCharFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(editor.isWindowModified());
    }

    void saveAsksTheCallbackFirst()
    {
        for (bool answer : {true, false}) {
            VyrTextEditor editor;
            int calls = 0;
            editor.addSaveCallback([&calls, answer](const QTextDocument *document) {
                ++calls;
                // The callback also looks at the content, so a true answer proves that it was
                // given the edited text and not the loaded one.
                return answer && document->toPlainText() == QStringLiteral("changed");
            });
            int saved = 0;
            connect(&editor, &VyrTextEditor::saveChanges, [&saved](bool &, const QTextDocument *) { ++saved; });
            editor.setText(QStringLiteral("text"));
            replaceText(editor, QStringLiteral("changed"));
            QVERIFY(editor.isWindowModified());
            QCOMPARE(editor.getPrivate()->fileSave(), answer);
            QCOMPARE(calls, 1);
            // A refusal by the callback ends the save before saveChanges is emitted, and the
            // modified flag stays up.
            QCOMPARE(saved, answer ? 1 : 0);
            QCOMPARE(editor.isWindowModified(), !answer);
        }
    }

    void aReceiverMayRefuseTheSave()
    {
        VyrTextEditor editor;
        // The flag travels by reference, so a directly connected receiver can turn the result of
        // fileSave() to false.
        connect(&editor, &VyrTextEditor::saveChanges, [](bool &saved, const QTextDocument *) { saved = false; });
        editor.setText(QStringLiteral("text"));
        replaceText(editor, QStringLiteral("changed"));
        QVERIFY(!editor.getPrivate()->fileSave());
        QVERIFY(editor.isWindowModified());
    }

    void discardClosesWithoutSaving()
    {
        // Created with new because WA_DeleteOnClose makes Qt delete the window; an editor on the
        // stack would be freed twice.
        auto *editor = new VyrTextEditor();
        editor->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<VyrTextEditor> alive(editor);
        int calls = 0;
        editor->addSaveCallback([&calls](const QTextDocument *) { return ++calls > 0; });
        editor->setText(QStringLiteral("text"));
        replaceText(*editor, QStringLiteral("changed"));
        QString question;
        // Arranged before exec(), which blocks in its own event loop. Inside, the answer is
        // prepared before close() for the same reason: the question box blocks too.
        modaltest::whenVisible(editor, [editor, &question] {
            modaltest::answerNextBox(QMessageBox::Discard, &question);
            editor->close();
        });
        editor->exec(); // returns when the window closed
        QCOMPARE(calls, 0);
        QCOMPARE(question, QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
        QVERIFY(!alive); // it deleted itself on close before exec, and exec deleted it after
    }

    void cancelKeepsTheWindowOpen()
    {
        VyrTextEditor editor;
        editor.setText(QStringLiteral("text"));
        replaceText(editor, QStringLiteral("changed"));
        // The window has to be on screen first, or isVisible() after close() would say nothing
        // about a refused close.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        modaltest::answerNextBox(QMessageBox::Cancel);
        editor.close();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.getPrivate()->mp_TextEdit->toPlainText(), QStringLiteral("changed"));
    }

    void sizeIncrementAtTheLargestSizeKeepsTheSize()
    {
        VyrTextEditor editor;
        VyrTextEditorPrivate *d = editor.getPrivate();
        editor.setText(QStringLiteral("word"));
        putCursor(d->mp_TextEdit, 2);
        // Setting the index from code does not emit activated(), so textSize() is called directly
        // to apply the size to the word.
        d->mp_SizeBox->setCurrentIndex(d->mp_SizeBox->count() - 1);
        d->textSize(d->mp_SizeBox->currentText());
        const qreal largest = d->mp_SizeBox->currentText().toDouble();
        d->textSizeInc();
        // Stepping beyond the last entry leaves the box without a selection, and its empty text
        // would convert to size 0. The word must keep the largest size all the same.
        QCOMPARE(d->mp_SizeBox->currentIndex(), -1);
        QCOMPARE(d->mp_SizeBox->currentText(), QString());
        QTextCursor probe(d->mp_TextEdit->document());
        probe.setPosition(2);
        QCOMPARE(probe.charFormat().fontPointSize(), largest);
    }

    void placeholdersGoBetweenBraces()
    {
        VyrTextEditor editor;
        VyrTextEditorPrivate *d = editor.getPrivate();
        editor.setText(QStringLiteral("Dear "));
        putCursor(d->mp_TextEdit, 5);
        editor.setPlaceholders({QStringLiteral("name"), QStringLiteral("date")});
        QVERIFY(d->mp_PlaceholderDock);
        QCOMPARE(d->mp_PlaceholderList->count(), 2);
        // Emitted by hand, since the click that activates an item depends on the platform's style.
        emit d->mp_PlaceholderList->itemActivated(d->mp_PlaceholderList->item(0));
        QCOMPARE(d->mp_TextEdit->toPlainText(), QStringLiteral("Dear {name}"));
        editor.setPlaceholders({});
        QVERIFY(!d->mp_PlaceholderDock);
        QVERIFY(editor.addCustomAction(QStringLiteral("Mine"), QIcon()));
        QVERIFY(d->mp_CustomBar);
    }

    void everyIconItNamesExists()
    {
        VyrTextEditor editor;
        QVERIFY(!editor.windowIcon().isNull());
        VyrTextEditorPrivate *d = editor.getPrivate();
        for (QAction *action : {d->mp_New, d->mp_Save, d->mp_Close, d->mp_Cut, d->mp_Copy, d->mp_Paste, d->mp_Delete,
                                d->mp_Undo, d->mp_Redo, d->mp_Bold, d->mp_Italic, d->mp_Underline, d->mp_Left,
                                d->mp_Center, d->mp_Right, d->mp_Justified, d->mp_SizeDec, d->mp_SizeInc, d->mp_Color})
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
    }

    void htmlNeverReadsFiles()
    {
        QTemporaryDir folder;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = folder.filePath(QStringLiteral("secret.png"));
        // The picture really is on disk, so an invalid resource below cannot be put down to a
        // missing file.
        QVERIFY(picture.save(path));
        VyrTextEditor editor;
        editor.setText(QStringLiteral("<html><body><img src=\"%1\"/></body></html>").arg(path));
        QVERIFY(!editor.getDocument()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isValid());
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestVyrTextEditor)
#include "tst_vyrtexteditor.moc"
