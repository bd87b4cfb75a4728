/*
 * Builds the tool bars and boxes around a rich-text edit and carries out their commands, the save
 * and the question about unsaved changes. Formatting runs both ways: a user's command goes through
 * mergeFormat or setAlignment into the text, and the text edit's signals bring buttons and boxes
 * in line with the cursor. The second way does not set off the first, because the commands hang on
 * triggered and activated, which setChecked and setCurrentIndex do not emit. build must run before
 * the other methods, since the widget pointers are null until then.
 */
#include "quarrow/gui/text/VyrTextEditorPrivate.h"

#include "kernel/main/app/Questions.h"
#include "quarrow/report/elements/ClosedTextDocument.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleValidator>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>

#include <memory>

namespace qel {
namespace gui {
namespace diagram {

namespace {

QIcon icon(const char *file)
{
    return QIcon(QStringLiteral(":/quarrow/image/") + QLatin1String(file));
}

} // namespace

VyrTextEditorPrivate::VyrTextEditorPrivate(VyrTextEditor *editor) : mp_Editor(editor)
{
}

void VyrTextEditorPrivate::build()
{
    VyrTextEditor *w = mp_Editor;
    mp_TextEdit = new QTextEdit(w);
    // Report text comes from files and peers: its HTML never reads files by name.
    mp_TextEdit->setDocument(new qel::diagram::report::ClosedTextDocument(mp_TextEdit));
    w->setCentralWidget(mp_TextEdit);
    connect(mp_TextEdit, &QTextEdit::currentCharFormatChanged, this, &VyrTextEditorPrivate::currentCharFormatChanged);
    connect(mp_TextEdit, &QTextEdit::cursorPositionChanged, this, &VyrTextEditorPrivate::cursorPositionChanged);

    auto make = [w](QToolBar *bar, const char *file, const QString &text) {
        auto *action = new QAction(icon(file), text, w);
        bar->addAction(action);
        return action;
    };

    QToolBar *file = w->addToolBar(tr("File"));
    mp_New = make(file, "filenew.png", tr("New"));
    connect(mp_New, &QAction::triggered, this, &VyrTextEditorPrivate::fileNew);
    mp_Save = make(file, "filesave.png", tr("Save"));
    connect(mp_Save, &QAction::triggered, this, &VyrTextEditorPrivate::fileSave);
    mp_Close = make(file, "fileclose.png", tr("Close"));
    // Goes through the window's closeEvent, so unsaved changes are asked about here too.
    connect(mp_Close, &QAction::triggered, w, &QWidget::close);

    QToolBar *edit = w->addToolBar(tr("Edit"));
    mp_Cut = make(edit, "editcut.png", tr("Cut selection"));
    connect(mp_Cut, &QAction::triggered, mp_TextEdit, &QTextEdit::cut);
    mp_Copy = make(edit, "editcopy.png", tr("Copy selection"));
    connect(mp_Copy, &QAction::triggered, mp_TextEdit, &QTextEdit::copy);
    mp_Paste = make(edit, "editpaste.png", tr("Paste selection"));
    connect(mp_Paste, &QAction::triggered, mp_TextEdit, &QTextEdit::paste);
    mp_Delete = make(edit, "editdelete.png", tr("Delete selection"));
    connect(mp_Delete, &QAction::triggered, this, &VyrTextEditorPrivate::textDelete);
    edit->addSeparator();
    mp_Undo = make(edit, "undo.png", tr("Undo"));
    connect(mp_Undo, &QAction::triggered, mp_TextEdit, &QTextEdit::undo);
    mp_Redo = make(edit, "redo.png", tr("Redo"));
    connect(mp_Redo, &QAction::triggered, mp_TextEdit, &QTextEdit::redo);

    w->addToolBarBreak();
    QToolBar *format = w->addToolBar(tr("Format"));
    mp_Bold = make(format, "textbold.png", tr("Bold"));
    mp_Bold->setShortcut(Qt::CTRL + Qt::Key_B);
    mp_Bold->setCheckable(true);
    connect(mp_Bold, &QAction::triggered, this, &VyrTextEditorPrivate::textBold);
    mp_Italic = make(format, "textitalic.png", tr("Italic"));
    mp_Italic->setShortcut(Qt::CTRL + Qt::Key_I);
    mp_Italic->setCheckable(true);
    connect(mp_Italic, &QAction::triggered, this, &VyrTextEditorPrivate::textItalic);
    mp_Underline = make(format, "textunderline.png", tr("Underline"));
    mp_Underline->setShortcut(Qt::CTRL + Qt::Key_U);
    mp_Underline->setCheckable(true);
    connect(mp_Underline, &QAction::triggered, this, &VyrTextEditorPrivate::textUnderline);
    format->addSeparator();
    // The group is exclusive by default: checking one of its actions unchecks the others, and one
    // slot learns from its argument which was chosen.
    auto *alignment = new QActionGroup(w);
    connect(alignment, &QActionGroup::triggered, this, &VyrTextEditorPrivate::textAlign);
    mp_Left = make(format, "text_left.png", tr("Left"));
    mp_Center = make(format, "text_center.png", tr("Center"));
    mp_Right = make(format, "text_right.png", tr("Right"));
    mp_Justified = make(format, "text_block.png", tr("Justified"));
    for (QAction *action : {mp_Left, mp_Center, mp_Right, mp_Justified}) {
        action->setCheckable(true);
        alignment->addAction(action);
    }

    QToolBar *font = w->addToolBar(tr("Font"));
    mp_FontBox = new QFontComboBox(font);
    font->addWidget(mp_FontBox);
    connect(mp_FontBox, QOverload<const QString &>::of(&QComboBox::activated), this,
            &VyrTextEditorPrivate::textFamily);
    mp_SizeBox = new QComboBox(font);
    mp_SizeBox->setEditable(true);
    mp_SizeBox->setValidator(new QDoubleValidator(w));
    mp_SizeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (int size : QFontDatabase::standardSizes())
        mp_SizeBox->addItem(QString::number(size));
    mp_SizeBox->setCurrentIndex(mp_SizeBox->findText(QString::number(QApplication::font().pointSize())));
    font->addWidget(mp_SizeBox);
    connect(mp_SizeBox, QOverload<const QString &>::of(&QComboBox::activated), this, &VyrTextEditorPrivate::textSize);
    font->addSeparator();
    mp_SizeDec = make(font, "fontsizedown.png", tr("Font-size decremenet"));
    mp_SizeDec->setShortcut(Qt::CTRL + Qt::Key_Minus);
    connect(mp_SizeDec, &QAction::triggered, this, &VyrTextEditorPrivate::textSizeDec);
    mp_SizeInc = make(font, "fontsizeup.png", tr("Font-size increment"));
    mp_SizeInc->setShortcut(Qt::CTRL + Qt::Key_Plus);
    connect(mp_SizeInc, &QAction::triggered, this, &VyrTextEditorPrivate::textSizeInc);
    font->addSeparator();
    mp_Color = new QAction(tr("Foreground color"), w);
    font->addAction(mp_Color);
    showColor(Qt::black);
    connect(mp_Color, &QAction::triggered, this, &VyrTextEditorPrivate::textColor);

    // These signals belong to the document, not to the text edit, so they must be connected after
    // setDocument above; a later change of document would leave Save, Undo and Redo without
    // updates.
    QTextDocument *document = mp_TextEdit->document();
    connect(document, &QTextDocument::modificationChanged, mp_Save, &QAction::setEnabled);
    connect(document, &QTextDocument::modificationChanged, w, &QWidget::setWindowModified);
    connect(document, &QTextDocument::undoAvailable, mp_Undo, &QAction::setEnabled);
    connect(document, &QTextDocument::redoAvailable, mp_Redo, &QAction::setEnabled);
    connect(mp_TextEdit, &QTextEdit::copyAvailable, mp_Cut, &QAction::setEnabled);
    connect(mp_TextEdit, &QTextEdit::copyAvailable, mp_Copy, &QAction::setEnabled);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &VyrTextEditorPrivate::clipboardDataChanged);
    // The signals report changes only, so the state at the start is set by hand.
    w->setWindowModified(document->isModified());
    mp_Save->setEnabled(document->isModified());
    mp_Undo->setEnabled(document->isUndoAvailable());
    mp_Redo->setEnabled(document->isRedoAvailable());
    mp_Cut->setEnabled(false);
    mp_Copy->setEnabled(false);
    clipboardDataChanged();
}

void VyrTextEditorPrivate::showColor(const QColor &color)
{
    QPixmap square(16, 16);
    square.fill(color);
    mp_Color->setIcon(square);
}

void VyrTextEditorPrivate::mergeFormat(const QTextCharFormat &format)
{
    // textCursor returns a copy, so selecting the word under it does not move the user's visible
    // cursor. The merge changes only the properties set in format: making a red word bold leaves
    // it red.
    QTextCursor cursor = mp_TextEdit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    mp_TextEdit->mergeCurrentCharFormat(format);
}

void VyrTextEditorPrivate::textBold()
{
    QTextCharFormat format;
    // A checkable action has already switched when triggered arrives, so isChecked is the new
    // state: a click on an unchecked button gives Bold.
    format.setFontWeight(mp_Bold->isChecked() ? QFont::Bold : QFont::Normal);
    mergeFormat(format);
}

void VyrTextEditorPrivate::textUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(mp_Underline->isChecked());
    mergeFormat(format);
}

void VyrTextEditorPrivate::textItalic()
{
    QTextCharFormat format;
    format.setFontItalic(mp_Italic->isChecked());
    mergeFormat(format);
}

void VyrTextEditorPrivate::textFamily(const QString &family)
{
    QTextCharFormat format;
    format.setFontFamily(family);
    mergeFormat(format);
}

void VyrTextEditorPrivate::textSize(const QString &size)
{
    // Text that is no number converts to 0. Written this way round, the test also stops NaN, which
    // a plain points <= 0 would let through.
    const qreal points = size.toDouble();
    if (!(points > 0))
        return;
    QTextCharFormat format;
    format.setFontPointSize(points);
    mergeFormat(format);
}

void VyrTextEditorPrivate::stepSize(int step)
{
    // The step counts list entries, not points: with 12 and 14 next to each other, one step up
    // goes from 12 to 14. At the first entry a step down gives -1, the box becomes empty, and
    // textSize turns the empty text down.
    const int index = mp_SizeBox->currentIndex() + step;
    // Beyond the first or last entry the box shows nothing and the size stays.
    mp_SizeBox->setCurrentIndex(index >= 0 && index < mp_SizeBox->count() ? index : -1);
    textSize(mp_SizeBox->currentText());
}

void VyrTextEditorPrivate::textSizeInc()
{
    stepSize(1);
}

void VyrTextEditorPrivate::textSizeDec()
{
    stepSize(-1);
}

void VyrTextEditorPrivate::textAlign(QAction *action)
{
    // Without AlignAbsolute, left and right would swap in a right-to-left layout.
    if (action == mp_Left)
        mp_TextEdit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (action == mp_Center)
        mp_TextEdit->setAlignment(Qt::AlignHCenter);
    else if (action == mp_Right)
        mp_TextEdit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (action == mp_Justified)
        mp_TextEdit->setAlignment(Qt::AlignJustify);
}

void VyrTextEditorPrivate::textColor()
{
    const QColor color = QColorDialog::getColor(mp_TextEdit->textColor(), mp_Editor);
    if (!color.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(color);
    mergeFormat(format);
    showColor(color);
}

void VyrTextEditorPrivate::textDelete()
{
    QTextCursor cursor = mp_TextEdit->textCursor();
    // With no selection the word under the cursor goes; if that selects nothing either, the
    // removal has no effect.
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.removeSelectedText();
}

void VyrTextEditorPrivate::clipboardDataChanged()
{
    // Runs on each clipboard change and once at the end of build. A clipboard holding only an
    // image has no text and leaves Paste disabled.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    mp_Paste->setEnabled(data && data->hasText() && !data->text().isEmpty());
}

void VyrTextEditorPrivate::currentCharFormatChanged(const QTextCharFormat &format)
{
    const QFont font = format.font();
    mp_FontBox->setCurrentIndex(mp_FontBox->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Sizes compare as text: 12.0 becomes "12" and matches that entry, while a size outside the
    // list gives -1 and empties the box.
    mp_SizeBox->setCurrentIndex(
        mp_SizeBox->findText(QString::number(font.pointSizeF()), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Demi-bold and heavier count as bold, and an oblique font counts as italic.
    mp_Bold->setChecked(font.weight() > QFont::Medium);
    mp_Italic->setChecked(font.style() != QFont::StyleNormal);
    mp_Underline->setChecked(font.underline());
    showColor(format.foreground().color());
}

void VyrTextEditorPrivate::followAlignment()
{
    // Each test looks at one flag, so an added AlignAbsolute does not disturb it. Checking an
    // action here unchecks the others of its group without running textAlign.
    const Qt::Alignment alignment = mp_TextEdit->alignment();
    if (alignment & Qt::AlignLeft)
        mp_Left->setChecked(true);
    else if (alignment & Qt::AlignHCenter)
        mp_Center->setChecked(true);
    else if (alignment & Qt::AlignRight)
        mp_Right->setChecked(true);
    else if (alignment & Qt::AlignJustify)
        mp_Justified->setChecked(true);
}

void VyrTextEditorPrivate::cursorPositionChanged()
{
    followAlignment();
}

void VyrTextEditorPrivate::finishEditor()
{
    emit finish();
}

void VyrTextEditorPrivate::placeholderSelected(QListWidgetItem *item)
{
    // An item "name" becomes "{name}" and replaces the selection, if there is one. The cursor is a
    // copy, but inserting through it still edits the document.
    if (item)
        mp_TextEdit->textCursor().insertText(QLatin1Char('{') + item->text() + QLatin1Char('}'));
}

void VyrTextEditorPrivate::setText(const QString &html)
{
    mp_TextEdit->clear();
    mp_TextEdit->setText(html);
    QTextDocument *document = mp_TextEdit->document();
    // A freshly loaded text counts as unmodified, so closing it untouched asks nothing.
    document->setModified(false);
    mp_Editor->setWindowModified(false);
    mp_Save->setEnabled(false);
    mp_Undo->setEnabled(document->isUndoAvailable());
    mp_Redo->setEnabled(document->isRedoAvailable());
    // The cursor may stay at the start, and then no signal would bring the buttons in line; direct
    // calls show the formats of the first paragraph instead.
    followAlignment();
    currentCharFormatChanged(document->firstBlock().charFormat());
}

bool VyrTextEditorPrivate::save()
{
    // Receivers get a copy, so nothing they do to it reaches the text being edited. It lives only
    // until the reset below, so they must not keep the pointer.
    std::unique_ptr<QTextDocument> copy(mp_TextEdit->document()->clone(nullptr));
    bool saved = true;
    // Without a callback the answer stays true and the receivers decide alone. A callback's false
    // skips them; if it agrees, a receiver can still turn the answer to false through the
    // reference.
    if (m_Callback)
        saved = m_Callback(copy.get());
    if (saved)
        emit saveChanges(saved, copy.get());
    copy.reset();
    // On success this clears the modified flag, and the signals connected in build then disable
    // Save and drop the title's mark. After a refusal the document stays modified, so closing asks
    // again.
    mp_TextEdit->document()->setModified(!saved);
    return saved;
}

bool VyrTextEditorPrivate::fileSave()
{
    return save();
}

bool VyrTextEditorPrivate::maySkipChanges()
{
    if (!mp_TextEdit->document()->isModified())
        return true;
    const QMessageBox::StandardButton answer = qel::main::Questions::ask(
        tr("Save changes?"), tr("The document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Cancel,
        QMessageBox::Warning);
    // A refused save counts as no: closeEvent then keeps the window open, and fileNew keeps the
    // text.
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void VyrTextEditorPrivate::fileNew()
{
    if (maySkipChanges())
        mp_TextEdit->clear();
}

void VyrTextEditorPrivate::setPlaceholders(const QStringList &names)
{
    m_Placeholders = names;
    if (names.isEmpty()) {
        // The dock goes only when control is back in the event loop, and takes the list inside it
        // along. Both pointers are cleared at once, so a later call builds a new dock instead of
        // filling a dying one.
        if (mp_PlaceholderDock)
            mp_PlaceholderDock->deleteLater();
        mp_PlaceholderDock = nullptr;
        mp_PlaceholderList = nullptr;
        return;
    }
    if (mp_PlaceholderDock) {
        // The existing dock and its connection are kept; clearing first makes the new names
        // replace the old ones.
        mp_PlaceholderList->clear();
    } else {
        mp_PlaceholderList = new QListWidget();
        mp_PlaceholderDock = new QDockWidget(tr("Placeholders"), mp_Editor);
        mp_PlaceholderDock->setWidget(mp_PlaceholderList);
        mp_Editor->addDockWidget(Qt::LeftDockWidgetArea, mp_PlaceholderDock);
        connect(mp_PlaceholderList, &QListWidget::itemActivated, this, &VyrTextEditorPrivate::placeholderSelected);
    }
    mp_PlaceholderList->addItems(names);
}

void VyrTextEditorPrivate::addCustomAction(QAction *action)
{
    if (!mp_CustomBar) {
        mp_Editor->addToolBarBreak(Qt::TopToolBarArea);
        mp_CustomBar = mp_Editor->addToolBar(tr("Custom Actions"));
    }
    // The window owns the action from here on and deletes it with itself.
    action->setParent(mp_Editor);
    mp_CustomBar->addAction(action);
}

} // namespace diagram
} // namespace gui
} // namespace qel
