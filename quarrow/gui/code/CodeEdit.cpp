/*
 * Extends QPlainTextEdit with a strip of line numbers, coloured bands and indentation keys. The
 * strip stands in the room left by the viewport's left margin, and both take their width from the
 * digits of the block count; its paint event is handed back to the editor. The error line and the
 * character range are stored as plain numbers, and highlightCurrentLine turns them and the cursor
 * into extra selections. Return and Home go through the base class first, and the helpers then
 * correct the cursor or the text it left.
 */
#include "quarrow/gui/code/CodeEdit.h"

#include "quarrow/gui/code/CodeDocument.h"

#include <QPainter>
#include <QRegExp>
#include <QTextBlock>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

const QString LeadingSpaces = QStringLiteral("^( {4})+");
const QString LeadingWhite = QStringLiteral("^([\\s]+)");

} // namespace

CodeEdit::CodeEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    // The document comes first, because the tab width below is measured with its default font.
    setDocument(new CodeDocument(this));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The width of four letters, which in a fixed-pitch font makes a tab as wide as four columns.
    setTabStopDistance(QFontMetricsF(document()->defaultFont()).horizontalAdvance(QStringLiteral("EIOU")));
    // Must exist before the connections: updateLineNumberArea uses the pointer without a check.
    mp_LineNumberArea = new LineNumberArea(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEdit::udpateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEdit::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEdit::highlightCurrentLine);
    // The strip's room from the start: the first characters of a line are never under it.
    udpateLineNumberAreaWidth(0);
}

int CodeEdit::lineNumberAreaWidth() const
{
    // With 120 blocks there are 3 digits; if a '9' is 9 pixels wide, the strip takes 6 + 3 * 9 =
    // 33 pixels. The widget's font is measured, the same one the numbers are painted with.
    const int digits = QString::number(qMax(1, blockCount())).length();
    return 6 + digits * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

// The argument is ignored and the count read afresh, so callers may pass 0.
void CodeEdit::udpateLineNumberAreaWidth(int)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEdit::updateLineNumberArea(const QRect &rect, int dy)
{
    // A vertical scroll moves the strip's pixels along with the text; otherwise just the rows of
    // the changed rectangle are repainted, over the strip's full width.
    if (dy != 0)
        mp_LineNumberArea->scroll(0, dy);
    else
        mp_LineNumberArea->update(0, rect.y(), mp_LineNumberArea->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        udpateLineNumberAreaWidth(0);
}

void CodeEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The contents rectangle still includes the viewport's margin, so its left edge is where the
    // strip belongs.
    const QRect r = contentsRect();
    mp_LineNumberArea->setGeometry(QRect(r.left(), r.top(), lineNumberAreaWidth(), r.height()));
}

void CodeEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
}

void CodeEdit::setErrorLine(int line)
{
    m_ErrorLine = line < 0 ? -1 : line;
    highlightCurrentLine();
}

void CodeEdit::setHighlightRange(int a, int b)
{
    // The two ends are always cleared together, so highlightCurrentLine need test just one of
    // them. Otherwise they are stored in order: (40, 12) gives start 12 and end 40.
    if (a < 0 || b < 0) {
        m_HighlightStart = m_HighlightEnd = -1;
    } else {
        m_HighlightStart = qMin(a, b);
        m_HighlightEnd = qMax(a, b);
    }
    highlightCurrentLine();
}

// Rebuilds the whole list on each call, since setExtraSelections replaces the earlier one: leaving
// out a band here removes it from the screen. The setters call it for that reason, as does each
// cursor move.
void CodeEdit::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(QColor(QStringLiteral("#EEF6FF")));
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = textCursor();
        // The copy loses its selection so that the full-width band covers the cursor's line alone,
        // not each selected line. The widget's own cursor keeps its selection.
        line.cursor.clearSelection();
        selections.append(line);
    }
    if (m_ErrorLine >= 0) {
        QTextEdit::ExtraSelection error;
        error.format.setBackground(QColor(Qt::red).lighter(160));
        error.format.setProperty(QTextFormat::FullWidthSelection, true);
        error.cursor = QTextCursor(document());
        // Counts blocks from the start of the document: 0 stays on the first, 3 reaches the
        // fourth. A number past the end stops at the last block.
        error.cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, m_ErrorLine);
        selections.append(error);
    }
    if (m_HighlightEnd >= 0) {
        // characterCount includes the final paragraph separator: a text of 10 characters counts
        // 11, and 10 is the last valid position. Stored ends may lie beyond it once the text has
        // become shorter, hence the qMin below.
        const int last = document()->characterCount() - 1;
        QTextEdit::ExtraSelection range;
        range.format.setBackground(QColor(Qt::yellow).lighter(160));
        range.cursor = QTextCursor(document());
        range.cursor.setPosition(qMin(m_HighlightEnd, last));
        range.cursor.setPosition(qMin(m_HighlightStart, last), QTextCursor::KeepAnchor);
        selections.append(range);
    }
    setExtraSelections(selections);
}

void CodeEdit::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Y redoes as it does in the main window; the platform's Redo key (Ctrl+Shift+Z
    // on X11) goes to QPlainTextEdit, which knows no Ctrl+Y there.
    if (event->key() == Qt::Key_Y && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        if (!isReadOnly())
            redo();
        event->accept();
        return;
    }
    // Taken before the base class acts: Home needs the column the cursor came from, and Tab
    // whether there was a selection.
    const QTextCursor before = textCursor();
    const int key = event->key();
    const bool tab = key == Qt::Key_Tab;
    const bool backtab = key == Qt::Key_Backtab;
    // Tab over a selection is withheld from the base class, which would replace the selected text
    // with a tab.
    if (!(backtab || (tab && before.hasSelection())))
        QPlainTextEdit::keyPressEvent(event);
    if ((tab || backtab) && before.hasSelection()) {
        if (indentSelection(backtab))
            event->accept();
        else
            event->ignore();
        return;
    }
    if (backtab) {
        outdentLine();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        indentNewLine();
    else if (key == Qt::Key_Home)
        homeToText(before.positionInBlock(), event->modifiers() & Qt::ShiftModifier);
}

// Widens the selection to whole lines, rewrites them as one text and selects the result. The edit
// block makes this a single undo step.
bool CodeEdit::indentSelection(bool outdent)
{
    QTextCursor cursor = textCursor();
    const int selectionStart = cursor.selectionStart();
    const int selectionEnd = cursor.selectionEnd();
    cursor.beginEditBlock();
    QTextCursor first(document());
    first.setPosition(selectionStart);
    first.movePosition(QTextCursor::StartOfBlock);
    const int lineStart = first.position();
    cursor.setPosition(lineStart);
    cursor.setPosition(selectionEnd, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // selectedText separates lines by U+2029 instead of a newline; joining with the same character
    // lets insertText create the blocks again.
    QStringList lines = cursor.selectedText().split(QChar::ParagraphSeparator);
    const QRegExp spaces(LeadingSpaces);
    int adjust = 0;
    for (QString &line : lines) {
        line.replace(spaces, QStringLiteral("\t"));
        if (!outdent) {
            line.prepend(QLatin1Char('\t'));
            ++adjust;
        } else if (!line.isEmpty()) {
            // One non-empty line without leading white space refuses the whole outdent. Nothing
            // has been inserted yet, so the document and the widget's selection stay as they were;
            // empty lines are passed over.
            if (!line.at(0).isSpace()) {
                cursor.endEditBlock();
                return false;
            }
            line.remove(0, 1);
            --adjust;
        }
    }
    cursor.insertText(lines.join(QChar::ParagraphSeparator));
    cursor.setPosition(lineStart);
    // Each tab added or removed shifts the end by one. Indenting the lines "a" and "b", selected
    // from 0 to 3, gives adjust 2 and an end of 5, the length of the new text.
    cursor.setPosition(qBound(0, selectionEnd + adjust, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

void CodeEdit::outdentLine()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    const QString original = cursor.selectedText();
    QString line = original;
    // A line starting with four spaces becomes one starting with a tab, which is then removed: "
    // x" ends as "x".
    line.replace(QRegExp(LeadingSpaces), QStringLiteral("\t"));
    if (!line.isEmpty() && line.at(0).isSpace())
        line.remove(0, 1);
    // An unchanged line is not written back, which would add a needless undo step.
    if (line != original)
        cursor.insertText(line);
}

// Runs after the base class has split the line, so the cursor is in the new block and the previous
// one holds the text to copy the indentation from.
void CodeEdit::indentNewLine()
{
    QTextCursor cursor = textCursor();
    const QTextBlock previous = cursor.block().previous();
    if (!previous.isValid())
        return;
    const QString text = previous.text();
    QString indent;
    QRegExp white(LeadingWhite);
    if (white.indexIn(text) >= 0)
        indent = white.cap(1);
    // A line ending in a tag with no slash between its brackets adds one level: after "\t<page>"
    // the new line gets two tabs, after "\t</page>" or "\t<page/>" one.
    if (QRegExp(QStringLiteral("<[^>/]+>$")).indexIn(text) >= 0)
        indent += QLatin1Char('\t');
    if (!indent.isEmpty()) {
        cursor.insertText(indent);
        setTextCursor(cursor);
    }
}

// Expects the base class to have put the cursor at the line's start, and moves it right past the
// white space. With two leading tabs, Home from column 5 goes to 2; from column 2 the early return
// leaves it at 0, so repeated presses alternate.
void CodeEdit::homeToText(int columnBefore, bool extend)
{
    QTextCursor cursor = textCursor();
    QRegExp white(LeadingWhite);
    if (white.indexIn(cursor.block().text()) < 0)
        return;
    const int length = white.cap(1).length();
    if (columnBefore == length)
        return;
    cursor.movePosition(QTextCursor::Right, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor, length);
    setTextCursor(cursor);
}

// Done by the editor because firstVisibleBlock, contentOffset and the block geometry are protected
// members of QPlainTextEdit.
void CodeEdit::lineNumberAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(mp_LineNumberArea);
    painter.fillRect(event->rect(), Qt::lightGray);
    painter.setPen(Qt::black);
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber() + 1;
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    const int width = mp_LineNumberArea->width();
    // Walks down from the first visible block, each top being the bottom of the block before, and
    // stops below the area to repaint. Invisible blocks draw nothing but still count, so the
    // numbers stay true to the document.
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && top >= event->rect().top())
            painter.drawText(0, top, width - 3, fontMetrics().height(), Qt::AlignRight, QString::number(number));
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        ++number;
    }
}

LineNumberArea::LineNumberArea(CodeEdit *editor) : QWidget(editor), mp_Editor(editor)
{
}

QSize LineNumberArea::sizeHint() const
{
    // Height 0 has no effect on the strip's size, which the editor's resizeEvent sets directly.
    return QSize(mp_Editor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent *event)
{
    mp_Editor->lineNumberAreaPaintEvent(event);
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
