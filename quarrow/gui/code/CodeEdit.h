#pragma once

#include "quarrow/QuarrowExport.h"

#include <QPlainTextEdit>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

class LineNumberArea;

/// The plain-text editor of report XML: a line-number column, a pale band on the cursor's
/// line, a red band on the error line, a yellow character range (the XML of the element
/// selected in the design view), and indentation keys (Tab and Shift+Tab on several lines,
/// the previous line's indentation after Return, Home to the first non-blank character).
/// Thread: the GUI thread.
class QUARROW_EXPORT CodeEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CodeEdit(QWidget *parent = nullptr);

    int lineNumberAreaWidth() const;
    /// The block number (from 0) to mark; -1 clears.
    void setErrorLine(int line);
    int getErrorLine() const { return m_ErrorLine; }
    /// Marks the characters between a and b; a negative value clears.
    void setHighlightRange(int a, int b);
    int getHighlightStart() const { return m_HighlightStart; }
    int getHighlightEnd() const { return m_HighlightEnd; }
    LineNumberArea *getLineNumberArea() const { return mp_LineNumberArea; }
    /// Paints the line-number column's part (LineNumberArea).
    void lineNumberAreaPaintEvent(QPaintEvent *event);

public slots:
    void udpateLineNumberAreaWidth(int newBlockCount);
    void updateLineNumberArea(const QRect &rect, int dy);
    void highlightCurrentLine();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    /// Tab or Shift+Tab over the lines of a selection; false: nothing changed.
    bool indentSelection(bool outdent);
    void outdentLine();
    void indentNewLine();
    void homeToText(int columnBefore, bool extend);

    LineNumberArea *mp_LineNumberArea;
    int m_ErrorLine = -1;
    int m_HighlightEnd = -1;
    int m_HighlightStart = -1;
};

/// The line-number column on the left of a CodeEdit.
class QUARROW_EXPORT LineNumberArea : public QWidget
{
    Q_OBJECT
public:
    explicit LineNumberArea(CodeEdit *editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeEdit *mp_Editor;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
