#pragma once

#include "quarrow/QuarrowExport.h"

#include <QMap>
#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

/// Colours report XML: five single-line rules (tag names, attribute names, attribute
/// values, CDATA markers, the XML declaration) and seven block rules that may span lines
/// (comments with their delimiters; the contents of text, script, img, svg, diagram and
/// svgdiagram elements). A line's block state (1 to 7) carries an open block rule into the
/// next line. Block formats replace line formats, so the line rules only run on the parts
/// of a line no block rule covers: a line holding a picture's base64 text is scanned a
/// few times for single characters, not once per rule.
/// Thread: the GUI thread (the document's).
class QUARROW_EXPORT SyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SyntaxHighlighter(QTextDocument *document);

    struct HighlightRule
    {
        QRegExp pattern;
        QTextCharFormat format;
    };
    struct BlockRule
    {
        QString start;
        QString end;
        QTextCharFormat format;
        bool contentOnly = false;
        /// start, matched at one position only (CaretAtOffset).
        QRegExp anchoredStart;
    };

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Span
    {
        int start;
        int length;
        const QTextCharFormat *format;
    };
    /// The opening rule at or after from: the rules in ascending state order, a match at d
    /// taken when none was taken yet or d <= c. Sets state, rule and c.
    void findOpening(const QString &text, int from, bool taken, int &state, const BlockRule *&rule, int &c) const;
    void applyLineRules(const QString &text, int from, int to);

    QVector<HighlightRule> m_Rules;
    QMap<int, BlockRule> m_BlockRules;
    QTextCharFormat m_DeclarationFormat;
    QRegExp m_Declaration;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
