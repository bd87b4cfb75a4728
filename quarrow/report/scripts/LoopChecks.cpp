/*
 * Makes one pass over script text, splits it into rough tokens and notes where a call to the check
 * function must go; the text is copied out with those insertions at the end. instrument starts a
 * Scanner, whose run hands words, values and punctuation to word, token and punct. These share the
 * last token, the bracket depth and a stack of open loop heads, so their calls must follow the
 * order of the text.
 */
#include "quarrow/report/scripts/LoopChecks.h"

#include <QVector>

#include <algorithm>
#include <utility>

namespace qel {
namespace diagram {
namespace report {
namespace loopchecks {

namespace {

enum class Kind { None, Word, Value, Punct };

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() > 127;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit();
}

/// After these words a "/" starts a regular expression, after any other word it divides.
bool wordPrecedesExpression(const QString &word)
{
    static const char *const words[] = {"return", "typeof", "instanceof", "in", "of", "new", "delete",
                                        "void", "throw", "case", "do", "else"};
    return std::any_of(std::begin(words), std::end(words),
                       [&word](const char *w) { return word == QLatin1String(w); });
}

/// One loop head being read: where its opening parenthesis stands and, for a three-part
/// `for`, how many of its semicolons were seen.
struct Head
{
    bool isFor = false;
    // Bracket depth just inside the parenthesis; brackets nested in the head are deeper, so their
    // semicolons and closers are not taken for the head's own.
    int depth = 0;
    int semicolons = 0;
    int conditionAt = -1; // insertion point after the first semicolon, until the next token
};

class Scanner
{
public:
    Scanner(const QString &code, const QString &check) : m_Code(code), m_Check(check) {}

    QString run()
    {
        const int n = m_Code.size();
        int i = 0;
        while (i < n) {
            const QChar c = m_Code.at(i);
            // Space and comments make no token, so a loop word and its parenthesis still belong
            // together with a comment between them.
            if (c.isSpace()) {
                ++i;
            } else if (c == QLatin1Char('/') && i + 1 < n && m_Code.at(i + 1) == QLatin1Char('/')) {
                while (i < n && m_Code.at(i) != QLatin1Char('\n'))
                    ++i;
            } else if (c == QLatin1Char('/') && i + 1 < n && m_Code.at(i + 1) == QLatin1Char('*')) {
                const int end = m_Code.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                token(Kind::Value);
                i = skipQuoted(i, c);
            } else if (c == QLatin1Char('/') && regexMayStart()) {
                token(Kind::Value);
                i = skipRegex(i);
            } else if (isWordStart(c)) {
                const int start = i;
                while (i < n && isWordPart(m_Code.at(i)))
                    ++i;
                word(m_Code.mid(start, i - start));
            } else if (c.isDigit()) {
                token(Kind::Value);
                while (i < n && (isWordPart(m_Code.at(i)) || m_Code.at(i) == QLatin1Char('.')))
                    ++i;
            } else {
                punct(c, i);
                ++i;
            }
        }
        // The copy below steps from one position to the next, so the positions must ascend.
        std::stable_sort(m_Inserts.begin(), m_Inserts.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QString out;
        int copied = 0;
        for (const auto &insert : m_Inserts) {
            out += m_Code.midRef(copied, insert.first - copied);
            out += insert.second;
            copied = insert.first;
        }
        out += m_Code.midRef(copied);
        return out;
    }

private:
    // Gives the position after the closing quote. A backslash takes the next character with it,
    // and a line end closes the string too, so a missing quote does not swallow the rest of the
    // text.
    int skipQuoted(int i, QChar quote) const
    {
        const int n = m_Code.size();
        for (++i; i < n; ++i) {
            const QChar c = m_Code.at(i);
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote || c == QLatin1Char('\n'))
                return i + 1;
        }
        return n;
    }

    // Gives the position after the expression and its flags. A slash inside square brackets does
    // not close it, as in /[/]/, and a line end stops the scan.
    int skipRegex(int i) const
    {
        const int n = m_Code.size();
        bool inClass = false;
        for (++i; i < n; ++i) {
            const QChar c = m_Code.at(i);
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('\n'))
                return i;
            else if (c == QLatin1Char('['))
                inClass = true;
            else if (c == QLatin1Char(']'))
                inClass = false;
            else if (c == QLatin1Char('/') && !inClass)
                break;
        }
        for (++i; i < n && isWordPart(m_Code.at(i)); ++i) {
        }
        // A text that ends inside the expression leaves i past n, so it is brought back.
        return std::min(i, n);
    }

    // A slash after a name, a number or a closing bracket is read as a division, after other
    // punctuation or at the very start as an expression: (a) / 2 against x = /a/.
    bool regexMayStart() const
    {
        switch (m_LastKind) {
        case Kind::None:
            return true;
        case Kind::Value:
            return false;
        case Kind::Word:
            return wordPrecedesExpression(m_LastWord);
        case Kind::Punct:
            return m_LastPunct != QLatin1Char(')') && m_LastPunct != QLatin1Char(']') &&
                   m_LastPunct != QLatin1Char('}');
        }
        return true;
    }

    /// Every token passes here first: an empty `for` condition is filled once the token
    /// after its semicolon shows it is empty.
    void token(Kind kind, QChar punctuation = QChar())
    {
        if (!m_Heads.isEmpty() && m_Heads.last().conditionAt >= 0) {
            Head &head = m_Heads.last();
            // In for(;;) the insertion point is 5, after the first semicolon; the second semicolon
            // at the same depth shows that nothing stands between, and the result is for(;check(),
            // true;).
            const bool empty = kind == Kind::Punct && punctuation == QLatin1Char(';') && m_Depth == head.depth;
            m_Inserts.append({head.conditionAt, m_Check + (empty ? QStringLiteral("(), true") : QStringLiteral("(), "))});
            head.conditionAt = -1;
        }
        m_LastKind = kind;
        m_PendingLoop = 0;
    }

    void word(const QString &text)
    {
        // Must be read before token overwrites the last kind. It keeps a.for(x) from being taken
        // for a loop.
        const bool member = m_LastKind == Kind::Punct && m_LastPunct == QLatin1Char('.');
        token(Kind::Word);
        m_LastWord = text;
        if (!member && (text == QLatin1String("while") || text == QLatin1String("for")))
            m_PendingLoop = text == QLatin1String("for") ? 2 : 1;
    }

    void punct(QChar c, int at)
    {
        // token clears the pending loop, so it is saved first. Only a parenthesis directly after
        // the word opens a head; a property such as {for: 1} does not.
        const int pending = m_PendingLoop;
        token(Kind::Punct, c);
        m_LastPunct = c;
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++m_Depth;
            if (c == QLatin1Char('(') && pending) {
                Head head;
                head.isFor = pending == 2;
                head.depth = m_Depth;
                m_Heads.append(head);
                if (!head.isFor)
                    m_Inserts.append({at + 1, m_Check + QStringLiteral("(), ")});
            }
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            // Compared before the depth drops, since a head records the depth inside its
            // parenthesis.
            if (!m_Heads.isEmpty() && m_Heads.last().depth == m_Depth)
                m_Heads.removeLast();
            m_Depth = std::max(0, m_Depth - 1);
        } else if (c == QLatin1Char(';') && !m_Heads.isEmpty()) {
            // A for … in head has no semicolon at its own depth and so gets no insertion point.
            Head &head = m_Heads.last();
            if (head.isFor && head.depth == m_Depth && ++head.semicolons == 1)
                head.conditionAt = at + 1;
        }
    }

    // References to instrument's arguments, which outlive the one Scanner made from them.
    const QString &m_Code;
    const QString &m_Check;
    QVector<std::pair<int, QString>> m_Inserts;
    QVector<Head> m_Heads;
    Kind m_LastKind = Kind::None;
    QString m_LastWord;
    QChar m_LastPunct;
    int m_Depth = 0;
    int m_PendingLoop = 0; // 1 after "while", 2 after "for", until the next token
};

} // namespace

QString instrument(const QString &code, const QString &checkFunction)
{
    return Scanner(code, checkFunction).run();
}

} // namespace loopchecks
} // namespace report
} // namespace diagram
} // namespace qel
