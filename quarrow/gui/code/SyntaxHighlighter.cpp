#include "quarrow/gui/code/SyntaxHighlighter.h"

#include <vector>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

QTextCharFormat coloured(const QColor &colour, int weight = -1)
{
    QTextCharFormat format;
    format.setForeground(colour);
    if (weight >= 0)
        format.setFontWeight(weight);
    return format;
}

const QString DeclarationStart = QStringLiteral("<?xml");

// The opening tag of a block: the name whole (so "<svg" does not take "<svgx"), and never a
// self-closing tag, which has no end for the block to wait for.
QString openingTag(const char *name)
{
    return QStringLiteral("<") + QLatin1String(name) + QStringLiteral("(?:\\s*|\\s[^<>]*[^<>/])>");
}

} // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    m_Rules = {
        {QRegExp(QStringLiteral("\\b(?:form|page|group|text|img|svg|diagram|svgdiagram|script|rect|line|triangle|"
                                "ellipse|defaults)\\b")),
         coloured(Qt::black, 75)},
        {QRegExp(QStringLiteral("\\b(?:id|x|y|x1|y1|x2|y2|x3|y3|arrowsize|lineendp1|lineendp2|linewidth|color|style|"
                                "width|height|pagewidth|pageheight|src|border-top|border-bottom|border-right|"
                                "border-left|border-style|border-color|execute|bgcolor|visible|fillcolor|name|"
                                "margin)\\b")),
         coloured(Qt::darkGreen)},
        {QRegExp(QStringLiteral("\"[\\w.:; -']+\"")), coloured(Qt::red)},
        {QRegExp(QStringLiteral("(?:<!\\[CDATA\\[|\\]\\]>)")), coloured(Qt::darkCyan)},
    };
    // The declaration rule runs last and on the whole line (its ".*" may reach over a
    // block), started only where "<?xml" stands.
    m_Declaration = QRegExp(QStringLiteral("^<\\?xml.*\\?>"));
    m_DeclarationFormat = coloured(Qt::gray);

    auto block = [this](int state, const QString &start, const QString &end, const QTextCharFormat &format,
                        bool contentOnly) {
        BlockRule rule;
        rule.start = start;
        rule.end = end;
        rule.format = format;
        rule.contentOnly = contentOnly;
        rule.anchoredStart = QRegExp(QStringLiteral("^(?:") + start + QLatin1Char(')'));
        m_BlockRules.insert(state, rule);
    };
    block(1, QStringLiteral("<!--"), QStringLiteral("-->"), coloured(Qt::gray), false);
    block(2, openingTag("text"), QStringLiteral("</text>"), coloured(Qt::darkBlue, 75), true);
    block(3, openingTag("script"), QStringLiteral("</script>"), coloured(Qt::darkMagenta), true);
    block(4, openingTag("img"), QStringLiteral("</img>"), coloured(Qt::lightGray), true);
    block(5, openingTag("svg"), QStringLiteral("</svg>"), coloured(Qt::lightGray), true);
    block(6, openingTag("diagram"), QStringLiteral("</diagram>"), coloured(Qt::lightGray), true);
    block(7, openingTag("svgdiagram"), QStringLiteral("</svgdiagram>"), coloured(Qt::lightGray), true);
}

void SyntaxHighlighter::findOpening(const QString &text, int from, bool taken, int &state, const BlockRule *&rule,
                                    int &c) const
{
    // Every start pattern begins with "<": the first match of a rule at or after from is
    // at the first "<" where its pattern matches. One walk over the "<" finds them all.
    std::vector<int> at(size_t(m_BlockRules.size()), -1);
    std::vector<int> length(at.size(), 0);
    size_t open = at.size();
    for (int lt = text.indexOf(QLatin1Char('<'), from); lt >= 0 && open > 0;
         lt = text.indexOf(QLatin1Char('<'), lt + 1)) {
        size_t index = 0;
        for (auto it = m_BlockRules.cbegin(); it != m_BlockRules.cend(); ++it, ++index) {
            if (at[index] >= 0)
                continue;
            const QRegExp &pattern = it.value().anchoredStart;
            if (pattern.indexIn(text, lt, QRegExp::CaretAtOffset) == lt) {
                at[index] = lt;
                length[index] = pattern.matchedLength();
                --open;
            }
        }
    }
    size_t index = 0;
    for (auto it = m_BlockRules.cbegin(); it != m_BlockRules.cend(); ++it, ++index) {
        const int d = at[index];
        if (d < 0 || (taken && d > c))
            continue;
        taken = true;
        state = it.key();
        rule = &it.value();
        c = d + (rule->contentOnly ? length[index] : 0);
    }
}

void SyntaxHighlighter::applyLineRules(const QString &text, int from, int to)
{
    if (to <= from)
        return;
    // A part of the line by itself: no line rule's match crosses into a block (none holds
    // "<" or ">" where a block begins or ends), so the parts give the matches the whole
    // line gives there.
    const QString part = (from == 0 && to == text.length()) ? text : text.mid(from, to - from);
    for (HighlightRule &rule : m_Rules) {
        for (int index = rule.pattern.indexIn(part); index >= 0;) {
            const int length = rule.pattern.matchedLength();
            setFormat(from + index, length, rule.format);
            index = rule.pattern.indexIn(part, index + qMax(1, length));
        }
    }
}

void SyntaxHighlighter::highlightBlock(const QString &text)
{
    std::vector<Span> spans;
    setCurrentBlockState(0);
    int state = 0;
    int c = 0;
    const BlockRule *rule = nullptr;
    const int previous = previousBlockState();
    if (previous != -1 && previous != 0 && m_BlockRules.contains(previous)) {
        rule = &m_BlockRules[previous];
        state = previous;
        c = 0;
    } else {
        findOpening(text, 0, false, state, rule, c);
    }
    if (rule)
        setCurrentBlockState(state);
    while (rule) {
        const int e = text.indexOf(rule->end, c);
        if (e < 0) {
            spans.push_back({c, text.length() - c, &rule->format});
            break;
        }
        spans.push_back({c, e - c + (rule->contentOnly ? 0 : rule->end.length()), &rule->format});
        setCurrentBlockState(0);
        const int after = e + rule->end.length();
        rule = nullptr;
        c = text.length();
        findOpening(text, after, true, state, rule, c);
        if (rule)
            setCurrentBlockState(state);
    }

    int from = 0;
    for (const Span &span : spans) {
        applyLineRules(text, from, span.start);
        from = qMax(from, span.start + span.length);
    }
    applyLineRules(text, from, text.length());
    for (int start = text.indexOf(DeclarationStart); start >= 0; start = text.indexOf(DeclarationStart, start + 1)) {
        if (m_Declaration.indexIn(text, start, QRegExp::CaretAtOffset) == start) {
            const int length = m_Declaration.matchedLength();
            setFormat(start, length, m_DeclarationFormat);
            start += qMax(1, length) - 1;
        }
    }
    for (const Span &span : spans)
        setFormat(span.start, span.length, *span.format);
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
