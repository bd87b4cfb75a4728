/*
 * Splits a comma-separated list into trimmed items, treating commas inside brackets or quotes as
 * plain text. Both forms use the same single scan; the first drops the verdict on whether brackets
 * and quotes were closed.
 */
#include "kernel/main/script/ParameterStringAnalyzer.h"

#include <QVector>

namespace qel {
namespace main {

QStringList ParameterStringAnalyzer::findParameters(const QString &text)
{
    QStringList items;
    findParameters(text, &items);
    return items;
}

// Fills the list even when it returns false. "a, [b, c], d" gives "a", "[b, c]" and "d", while
// "a," gives "a" and an empty item.
bool ParameterStringAnalyzer::findParameters(const QString &text, QStringList *items)
{
    QStringList found;
    if (text.trimmed().isEmpty()) {
        if (items)
            *items = found;
        return true;
    }

    QVector<QChar> open;   // brackets still open, innermost last
    QuotedTextTracker quotes;
    bool balanced = true;
    QString current;
    for (const QChar c : text) {
        if (quotes.take(c)) {
            current += c;
            continue;
        }
        if (c == QLatin1Char('[') || c == QLatin1Char('(')) {
            open.append(c);
        } else if (c == QLatin1Char(']') || c == QLatin1Char(')')) {
            const QChar expected = c == QLatin1Char(']') ? QLatin1Char('[') : QLatin1Char('(');
            // A wrong closer leaves the open bracket in place, so "[a), b" stays one item and
            // returns false.
            if (open.isEmpty() || open.last() != expected)
                balanced = false;
            else
                open.removeLast();
        } else if (c == QLatin1Char(',') && open.isEmpty()) {
            found << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last item has no comma after it, so it is added here.
    found << current.trimmed();
    if (items)
        *items = found;
    return balanced && open.isEmpty() && !quotes.isInside();
}

} // namespace main
} // namespace qel
