/*
 * Checks a code editor and its syntax colouring by driving the widget and reading back its text,
 * cursor, extra selections and layout formats. The colouring is judged against a second, plain
 * implementation: looksOf() flattens what the highlighter left on the document into one Look per
 * character, plainLooks() works out the same list from the rules, and the two are compared index
 * by index. Both must give a line end its own cell, or the characters after it would be compared
 * out of step. Tests build their own editor, so they share no state and need no order.
 */
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/code/SyntaxHighlighter.h"

#include <QRegExp>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <vector>

using qel::diagram::report::gui::CodeEdit;
using qel::diagram::report::gui::SyntaxHighlighter;

namespace {

/// The foreground colour and weight the highlighter gave each character of the text.
struct Look
{
    // Stays an invalid QColor until a rule colours the character, so an untouched character does
    // not compare equal to one painted black.
    QColor colour;
    // -1 means the format sets no weight at all, which is kept apart from a normal weight set
    // explicitly.
    int weight = -1;
    bool operator==(const Look &other) const { return colour == other.colour && weight == other.weight; }
};

std::vector<Look> looksOf(QTextDocument *document)
{
    std::vector<Look> looks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // length() counts the line's separator as well: a block holding "abc" gets four cells.
        // plainLooks() matches that with text.length() + 1.
        std::vector<Look> line(size_t(block.length()));
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            // Ranges count from the start of their block, not of the document; the second bound
            // keeps a range reaching past the block from writing outside the vector.
            for (int i = range.start; i < range.start + range.length && i < int(line.size()); ++i) {
                line[size_t(i)].colour = range.format.foreground().color();
                line[size_t(i)].weight =
                    range.format.hasProperty(QTextFormat::FontWeight) ? range.format.fontWeight() : -1;
            }
        }
        looks.insert(looks.end(), line.begin(), line.end());
    }
    return looks;
}

/// The rules applied the plain way, one line at a time over the whole line: the five line
/// rules, then the block rules as one state machine. What the highlighter must give.
std::vector<Look> plainLooks(const QStringList &lines)
{
    struct Rule
    {
        QString pattern;
        Look look;
    };
    // Applied in this order, each painting over the ones before. In a quoted value "a page" the
    // word page first turns black and bold, then red with the rest; inside an xml declaration the
    // grey of the last rule replaces the red.
    const std::vector<Rule> lineRules = {
        {QStringLiteral("\\b(?:form|page|group|text|img|svg|diagram|svgdiagram|script|rect|line|triangle|ellipse|"
                        "defaults)\\b"),
         {Qt::black, 75}},
        {QStringLiteral("\\b(?:id|x|y|x1|y1|x2|y2|x3|y3|arrowsize|lineendp1|lineendp2|linewidth|color|style|width|"
                        "height|pagewidth|pageheight|src|border-top|border-bottom|border-right|border-left|"
                        "border-style|border-color|execute|bgcolor|visible|fillcolor|name|margin)\\b"),
         {Qt::darkGreen, -1}},
        {QStringLiteral("\"[\\w.:; -']+\""), {Qt::red, -1}},
        {QStringLiteral("(?:<!\\[CDATA\\[|\\]\\]>)"), {Qt::darkCyan, -1}},
        {QStringLiteral("<\\?xml.*\\?>"), {Qt::gray, -1}},
    };
    // A stretch that may run over several lines. With content set, only the text between the two
    // tags is painted and the tags keep their line-rule colours; without it, the start and end
    // marks are painted too, as for comments.
    struct Block
    {
        int state;
        QString start, end;
        Look look;
        bool content;
    };
    // An opening tag: the whole name, attributes, never self-closing.
    const QString tail = QStringLiteral("(?:\\s*|\\s[^<>]*[^<>/])>");
    // Sorted so that the entry for state n sits at index n - 1, which is how a line that begins
    // inside a block finds its rule again. The order also matters to open(), where a later entry
    // may replace an earlier one.
    const std::vector<Block> blocks = {
        {1, QStringLiteral("<!--"), QStringLiteral("-->"), {Qt::gray, -1}, false},
        {2, QStringLiteral("<text") + tail, QStringLiteral("</text>"), {Qt::darkBlue, 75}, true},
        {3, QStringLiteral("<script") + tail, QStringLiteral("</script>"), {Qt::darkMagenta, -1}, true},
        {4, QStringLiteral("<img") + tail, QStringLiteral("</img>"), {Qt::lightGray, -1}, true},
        {5, QStringLiteral("<svg") + tail, QStringLiteral("</svg>"), {Qt::lightGray, -1}, true},
        {6, QStringLiteral("<diagram") + tail, QStringLiteral("</diagram>"), {Qt::lightGray, -1}, true},
        {7, QStringLiteral("<svgdiagram") + tail, QStringLiteral("</svgdiagram>"), {Qt::lightGray, -1}, true},
    };
    std::vector<Look> looks;
    // State handed from line to line: above 0 the line begins inside that block, otherwise it
    // begins outside and looks for a start of its own.
    int previous = -1;
    for (const QString &text : lines) {
        std::vector<Look> line(size_t(text.length() + 1));
        for (const Rule &rule : lineRules) {
            QRegExp re(rule.pattern);
            // Steps on by at least one character, so even an empty match could not hold the loop
            // in place.
            for (int i = re.indexIn(text); i >= 0; i = re.indexIn(text, i + qMax(1, re.matchedLength())))
                for (int k = i; k < i + re.matchedLength(); ++k)
                    line[size_t(k)] = rule.look;
        }
        auto paint = [&line](int from, int length, const Look &look) {
            for (int k = from; k < from + length; ++k)
                line[size_t(k)] = look;
        };
        int state = 0, c = 0;
        const Block *rule = nullptr;
        // Looks for the block that begins next at or after from and sets state, rule and c, the
        // place where its painting starts. If nothing is found, all three keep what the caller put
        // there.
        auto open = [&](int from, bool taken) {
            for (const Block &b : blocks) {
                QRegExp re(b.start);
                const int d = re.indexIn(text, from);
                // The first hit is taken wherever it is; a later entry replaces it only if it
                // starts no further than c. In the svgdiagram row, svg is found at 40 and sets c
                // to 45, then svgdiagram is found at 0 and wins, with c = 18.
                if (d >= 0 && (!taken || d <= c)) {
                    taken = true;
                    state = b.state;
                    rule = &b;
                    c = d + (b.content ? re.matchedLength() : 0);
                }
            }
        };
        if (previous > 0) {
            // The block was opened on an earlier line, so painting resumes at c = 0 without
            // looking for a start tag.
            rule = &blocks[size_t(previous - 1)];
            state = previous;
        } else {
            open(0, false);
        }
        while (rule) {
            // The end marks hold no special regular expression characters, so end.length() below
            // is also the length of the match.
            const int e = QRegExp(rule->end).indexIn(text, c);
            if (e < 0) {
                // No end on this line: the rest is painted and state stays set, which makes the
                // next line resume the block.
                paint(c, text.length() - c, rule->look);
                break;
            }
            // For the line "three --> ..." resumed inside a comment, e is 6 and the mark adds 3,
            // so nine characters turn grey. For content blocks the paint stops at e, just before
            // the end tag.
            paint(c, e - c + (rule->content ? 0 : rule->end.length()), rule->look);
            state = 0;
            const int after = e + rule->end.length();
            rule = nullptr;
            // With taken passed as true, open() accepts only hits at or before c; moving c to the
            // end of the text lets the first one through. State is already 0, so a line whose last
            // block is closed passes on 0.
            c = text.length();
            open(after, true);
        }
        previous = state;
        looks.insert(looks.end(), line.begin(), line.end());
    }
    return looks;
}

// Takes a position in the whole document and turns it into one within its block, as the format
// ranges need. A character no range covers gives a default format.
QTextCharFormat formatAt(QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        const int at = position - block.position();
        if (at >= range.start && at < range.start + range.length)
            return range.format;
    }
    return QTextCharFormat();
}

} // namespace

class TestCodeEdit : public QObject
{
    Q_OBJECT

private slots:
    void numberColumnGrowsWithTheTenthLine()
    {
        CodeEdit edit(nullptr);
        const int digit = edit.fontMetrics().horizontalAdvance(QLatin1Char('9'));
        edit.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
        QCOMPARE(edit.lineNumberAreaWidth(), 6 + digit);
        // The tenth line brings a second digit, so the width goes from 6 + digit to 6 + 2 * digit.
        edit.appendPlainText(QStringLiteral("10"));
        QCOMPARE(edit.lineNumberAreaWidth(), 6 + 2 * digit);
    }

    // Opened on a text of one line, the strip already has its room: the text starts right
    // of it, not under it.
    void textStartsRightOfTheNumbersWhenOpened()
    {
        CodeEdit edit(nullptr);
        edit.setPlainText(QStringLiteral("<form version=\"0.1\"/>"));
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QVERIFY(edit.lineNumberAreaWidth() > 0);
        QCOMPARE(edit.viewport()->geometry().left(), edit.contentsRect().left() + edit.lineNumberAreaWidth());
    }

    // One row per key press; Qt Test runs keys() once for each. Positions count characters from
    // the start of the text, with a tab or a line break as one.
    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from"); // selection anchor, -1: no selection
        QTest::addColumn<int>("at");   // cursor
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursorAfter");

        // The selection 0 to 13 covers the whole text. The eight blanks count as one tab and the
        // key adds another, so b ends up behind two; the cursor stays at the end, now 9.
        QTest::newRow("tab on three lines, eight blanks become one tab")
            << QStringLiteral("a\n        b\nc") << 0 << 13 << int(Qt::Key_Tab) << QStringLiteral("\ta\n\t\tb\n\tc") << 9;
        // One line without indentation blocks the whole step: the first line keeps its tab
        // although it could lose it.
        QTest::newRow("shift+tab with a line starting with a letter changes nothing")
            << QStringLiteral("\ta\nb") << 0 << 4 << int(Qt::Key_Backtab) << QStringLiteral("\ta\nb") << 4;
        QTest::newRow("shift+tab on indented lines") << QStringLiteral("\ta\n\t\tb") << 0 << 6 << int(Qt::Key_Backtab)
                                                   << QStringLiteral("a\n\tb") << 4;
        // With no selection the cursor ends at 4, behind the word, not at 2 where removing the tab
        // alone would leave it.
        QTest::newRow("shift+tab on a tab and a word") << QStringLiteral("\tword") << -1 << 3 << int(Qt::Key_Backtab)
                                                     << QStringLiteral("word") << 4;
        QTest::newRow("shift+tab on a word") << QStringLiteral("word") << -1 << 2 << int(Qt::Key_Backtab)
                                           << QStringLiteral("word") << 2;
        // The new line repeats the tab of the old one and adds one for the opened element: 19 +
        // line break + two tabs = 22. The two rows below repeat the indentation only.
        QTest::newRow("return after an opening tag")
            << QStringLiteral("\t<page margin=\"20\">") << -1 << 19 << int(Qt::Key_Return)
            << QStringLiteral("\t<page margin=\"20\">\n\t\t") << 22;
        QTest::newRow("return after a closing tag") << QStringLiteral("\t</page>") << -1 << 8 << int(Qt::Key_Return)
                                                  << QStringLiteral("\t</page>\n\t") << 10;
        QTest::newRow("return after an empty-element tag") << QStringLiteral("\t<img/>") << -1 << 7
                                                         << int(Qt::Key_Return) << QStringLiteral("\t<img/>\n\t") << 9;
        QTest::newRow("home goes to the first letter") << QStringLiteral("\t\tword") << -1 << 6 << int(Qt::Key_Home)
                                                     << QStringLiteral("\t\tword") << 2;
        QTest::newRow("home from the first letter goes to the start")
            << QStringLiteral("\t\tword") << -1 << 2 << int(Qt::Key_Home) << QStringLiteral("\t\tword") << 0;
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, at);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QFETCH(int, cursorAfter);
        CodeEdit edit(nullptr);
        edit.setPlainText(text);
        QTextCursor cursor = edit.textCursor();
        // The first call sets the anchor, the second moves only the cursor. For from = -1 both go
        // to the same place, which leaves nothing selected.
        cursor.setPosition(from < 0 ? at : from);
        cursor.setPosition(at, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        QTest::keyClick(&edit, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(edit.toPlainText(), expected);
        QCOMPARE(edit.textCursor().position(), cursorAfter);
    }

    void bandsAndRange()
    {
        CodeEdit edit(nullptr);
        edit.setPlainText(QStringLiteral("<form>\n<page>\n</page>\n</form>\n0123456789012345678901234567890123"));
        edit.setErrorLine(0);
        // Given backwards on purpose: the four tag lines take 7 + 7 + 8 + 8 = 30 characters, so 30
        // is the start of the digits, and the selection must still come out as 10 to 30.
        edit.setHighlightRange(30, 10);
        const QList<QTextEdit::ExtraSelection> selections = edit.extraSelections();
        QCOMPARE(selections.size(), 3);
        QCOMPARE(selections.at(0).format.background().color(), QColor(QStringLiteral("#EEF6FF")));
        QCOMPARE(selections.at(1).cursor.blockNumber(), 0);
        QCOMPARE(selections.at(1).format.background().color(), QColor(Qt::red).lighter(160));
        QCOMPARE(selections.at(2).cursor.selectionStart(), 10);
        QCOMPARE(selections.at(2).cursor.selectionEnd(), 30);
        QVERIFY(!selections.at(2).format.hasProperty(QTextFormat::FullWidthSelection));

        // -1 switches the error band and the range off again; one selection remains with neither
        // of them set.
        edit.setErrorLine(-1);
        edit.setHighlightRange(-1, -1);
        QCOMPARE(edit.extraSelections().size(), 1);
    }

    void highlightsAsTheRulesSayOnEveryLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("tags, attributes, values") << QStringList{
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
            QStringLiteral("<form version=\"0.1\">"),
            QStringLiteral("\t<page pagewidth=\"210.0\" pageheight=\"297.0\" margin=\"20.0\">"),
            QStringLiteral("\t<rect x=\"1\" y=\"2\" width=\"3\" name=\"a b\"/>")};
        QTest::newRow("comment over three lines") << QStringList{
            QStringLiteral("<page> <!-- one"), QStringLiteral("two page x=\"1\""),
            QStringLiteral("three --> <rect x=\"2\"/>")};
        QTest::newRow("text element over three lines") << QStringList{
            QStringLiteral("<text x=\"5\">"), QStringLiteral("<![CDATA[<b>Page</b> x=\"1\"]]>"),
            QStringLiteral("</text><img width=\"3\">QUJD+/x+y==</img>")};
        QTest::newRow("svgdiagram wins over svg, declarations reach over blocks") << QStringList{
            QStringLiteral("<svgdiagram x=\"1\">abc page</svgdiagram> <svg>x</svg>"),
            QStringLiteral("<?xml a?><text>t</text><?xml b?>"),
            QStringLiteral("<script execute=\"after\">var x = \"y\";</script><diagram>d</diagram>")};
        QTest::newRow("self-closing tags between blocks") << QStringList{
            QStringLiteral("<img x=\"1\"/><svg/><text>t</text><svgx/>"),
            QStringLiteral("<diagram to=\"2\" /><svgdiagram/><img src=\"a\">b</img>"),
            QStringLiteral("<rect x=\"3\"/>")};
        // The +y+ makes y a word of its own inside the picture data, so the attribute rule matches
        // it; the img block must then paint over that. The text element behind the long content
        // must still be found.
        QTest::newRow("a picture line") << QStringList{QStringLiteral("\t\t<img x=\"20\" y=\"40\">") +
                                                       QString(2000, QLatin1Char('x')).replace(7, 3, "+y+") +
                                                       QStringLiteral("</img><text>done</text>")};
    }

    void highlightsAsTheRulesSayOnEveryLine()
    {
        QFETCH(QStringList, lines);
        CodeEdit edit(nullptr);
        new SyntaxHighlighter(edit.document());
        // The formats are read right after this call with no event loop in between, so the
        // colouring has to be finished when it returns.
        edit.setPlainText(lines.join(QLatin1Char('\n')));
        const std::vector<Look> got = looksOf(edit.document());
        const std::vector<Look> want = plainLooks(lines);
        // Checked before the loop, which uses the index of one list for both.
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (!(got[i] == want[i]))
                QFAIL(qPrintable(QStringLiteral("character %1: %2/%3, expected %4/%5")
                                     .arg(i)
                                     .arg(got[i].colour.name())
                                     .arg(got[i].weight)
                                     .arg(want[i].colour.name())
                                     .arg(want[i].weight)));
        }
    }

    // A self-closing tag, or a name that only begins like a block's, opens no block: the
    // next line keeps the colours of its own tags and values.
    void selfClosingTagsOpenNoBlock_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("img") << QStringLiteral("<img x=\"20\" y=\"40\" width=\"10\"/>");
        QTest::newRow("img, blank before the slash") << QStringLiteral("<img x=\"1\" />");
        QTest::newRow("svg") << QStringLiteral("<svg/>");
        QTest::newRow("diagram") << QStringLiteral("<diagram from=\"0\" to=\"2\"/>");
        QTest::newRow("svgdiagram") << QStringLiteral("<svgdiagram/>");
        QTest::newRow("text") << QStringLiteral("<text x=\"1\"/>");
        QTest::newRow("a longer name") << QStringLiteral("<svgx>");
    }

    void selfClosingTagsOpenNoBlock()
    {
        QFETCH(QString, line);
        CodeEdit edit(nullptr);
        new SyntaxHighlighter(edit.document());
        edit.setPlainText(line + QStringLiteral("\n<page x=\"1\">"));
        QTextDocument *document = edit.document();
        QCOMPARE(document->findBlockByNumber(0).userState(), 0);
        const int next = document->findBlockByNumber(1).position();
        // In the second line, offset 1 is the p of page and offset 6 the attribute x. Had the
        // first line left a block open, both would carry that block's content colour instead.
        QCOMPARE(formatAt(document, next + 1).foreground().color(), QColor(Qt::black));
        QCOMPARE(formatAt(document, next + 6).foreground().color(), QColor(Qt::darkGreen));
    }

    void blockContentsTakeTheirOwnColours()
    {
        CodeEdit edit(nullptr);
        new SyntaxHighlighter(edit.document());
        edit.setPlainText(QStringLiteral("<!-- a\nb\nc -->\n<text>\nhello\n</text>"));
        QTextDocument *document = edit.document();
        for (int line = 0; line < 3; ++line)
            QCOMPARE(formatAt(document, document->findBlockByNumber(line).position()).foreground().color(),
                     QColor(Qt::gray));
        const QTextCharFormat content = formatAt(document, document->findBlockByNumber(4).position());
        QCOMPARE(content.foreground().color(), QColor(Qt::darkBlue));
        QCOMPARE(content.fontWeight(), 75);
        const QTextCharFormat tag = formatAt(document, document->findBlockByNumber(3).position() + 1);
        QCOMPARE(tag.foreground().color(), QColor(Qt::black));
        // The line with hello is still inside the text block, state 2; the line with the end tag
        // closes it and must hand on 0.
        QCOMPARE(document->findBlockByNumber(4).userState(), 2);
        QCOMPARE(document->findBlockByNumber(5).userState(), 0);
    }
};

QTEST_MAIN(TestCodeEdit)
#include "tst_codeedit.moc"
