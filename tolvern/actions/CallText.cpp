/*
 * Splits the text of a plug-in call into library, function and optional arguments. CallText::parse
 * cuts at the first "." and passes a remainder holding "(" to parseArguments. A remainder that
 * does not fit the argument form is kept whole as the function name, so parse fails only when
 * there is no ".".
 */
#include "tolvern/actions/CallText.h"

namespace tolvern {

namespace {
bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.category() == QChar::Mark_NonSpacing;
}

bool isArgumentChar(QChar c)
{
    return isWord(c) || c == QLatin1Char('.') || c == QLatin1Char('-');
}

/// "function(a,b,c)" somewhere in the rest: the function name is the run of word
/// characters before the first "(" whose argument list closes the text.
bool parseArguments(const QString &rest, QString *function, QStringList *arguments)
{
    const int open = rest.indexOf(QLatin1Char('('));
    // Walks back from the "(", so "a-run(1)" gives the function "run".
    int start = open;
    while (start > 0 && isWord(rest.at(start - 1)))
        --start;
    if (start == open || !rest.endsWith(QLatin1Char(')')))
        return false;
    const QString inner = rest.mid(open + 1, rest.size() - open - 2);
    QStringList items = inner.split(QLatin1Char(','));
    // "a," splits into "a" and an empty item, which is dropped; "a,," still has an empty item
    // afterwards and is refused, as is "()" with its single empty item.
    if (items.size() > 1 && items.last().isEmpty())
        items.removeLast(); // one trailing comma
    for (const QString &item : items) {
        if (item.isEmpty())
            return false;
        for (const QChar c : item)
            if (!isArgumentChar(c))
                return false;
    }
    *function = rest.mid(start, open - start);
    *arguments = items;
    return true;
}
} // namespace

bool CallText::parse(const QString &text, CallText *call)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    *call = CallText();
    call->library = text.left(dot);
    const QString rest = text.mid(dot + 1);
    call->function = rest;
    if (rest.contains(QLatin1Char('('))) {
        QString function;
        QStringList arguments;
        if (parseArguments(rest, &function, &arguments)) {
            call->function = function;
            call->arguments = arguments;
            call->hasArguments = true;
        }
    }
    return true;
}

} // namespace tolvern
