/*
 * Writes values into script lines of the form name(a,b) and reads such lines back with the values
 * intact. Building goes from quote() through join() to the whole line; reading goes from parse(),
 * which finds the name and the closing parenthesis, through the split at the commas to unquote().
 * Both directions must agree: needsQuoting() has to catch what parse() treats as special, and
 * unquote() has to know the escapes that forceQuote() writes.
 */
#include "kernel/main/script/ScriptLine.h"

#include "kernel/main/script/ParameterStringAnalyzer.h"

namespace qel {
namespace main {

namespace {

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case ',': case '(': case ')': case '[': case ']': case '"': case '\\':
        return true;
    default:
        return false;
    }
}

bool isValidNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

bool ScriptLine::needsQuoting(const QString &value)
{
    if (value.isEmpty())
        return true;   // an empty argument would vanish from "name()"
    // Blanks around an argument are dropped on reading, so " a" would come back as "a". Blanks
    // inside a value are kept and need no quotes.
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    for (const QChar c : value)
        if (isSeparator(c) || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

QString ScriptLine::quote(const QString &value)
{
    return needsQuoting(value) ? forceQuote(value) : value;
}

QString ScriptLine::forceQuote(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString ScriptLine::unquote(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    // A text without an opening quote counts as plain and leaves ok true, which is why isQuoted()
    // has to look for the quote itself before it asks here.
    if (!text.startsWith(QLatin1Char('"')))
        return text;

    QString out;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            if (i != text.size() - 1)
                break;   // text after the closing quote
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= text.size())
            break;
        const QChar e = text.at(i);
        switch (e.unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
            bool hexOk = false;
            const ushort code = text.mid(i + 1, 4).toUShort(&hexOk, 16);
            if (!hexOk || i + 4 >= text.size()) {
                if (ok)
                    *ok = false;
                return text;
            }
            out += QChar(code);
            i += 4;
            break;
        }
        default:
            if (ok)
                *ok = false;
            return text;
        }
    }
    if (ok)
        *ok = false;
    return text;
}

bool ScriptLine::isQuoted(const QString &text)
{
    if (!text.startsWith(QLatin1Char('"')))
        return false;
    bool ok = false;
    unquote(text, &ok);
    return ok;
}

bool ScriptLine::survivesAsArgument(const QString &text)
{
    // Tries the text in a real line, x(text). [1,2] comes back as one argument and passes; a,b
    // gives two, an empty text gives none and " a" comes back trimmed, so these answer false.
    std::vector<ScriptArgument> arguments;
    if (!parse(QStringLiteral("x(") + text + QLatin1Char(')'), nullptr, &arguments))
        return false;
    return arguments.size() == 1 && !arguments.front().quoted && arguments.front().value == text;
}

QString ScriptLine::list(const QStringList &items)
{
    QStringList quoted;
    quoted.reserve(items.size());
    for (const QString &item : items)
        quoted << quote(item);
    return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString ScriptLine::list(const std::vector<double> &values)
{
    QStringList items;
    // 17 significant digits bring a double back exactly: 0.1 is written 0.10000000000000001.
    // QString::number ignores the locale, so no decimal comma can split an item.
    for (double v : values)
        items << QString::number(v, 'g', 17);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString ScriptLine::build(const QString &scriptName, const QStringList &values)
{
    QStringList arguments;
    arguments.reserve(values.size());
    // A value that looks like a list is quoted too: [1,2] becomes "[1,2]" and is read back as
    // plain text. To pass a real list, hand the result of list() to join(), which adds no quotes.
    for (const QString &value : values)
        arguments << quote(value);
    return join(scriptName, arguments);
}

QString ScriptLine::join(const QString &scriptName, const QStringList &arguments)
{
    return scriptName + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
}

bool ScriptLine::parse(const QString &line, QString *scriptName, std::vector<ScriptArgument> *arguments,
                       QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Name and arguments are filled while the line is read, so after a failure they may hold
    // partial results.
    if (arguments)
        arguments->clear();

    const QString text = line.trimmed();
    int pos = 0;
    while (pos < text.size() && isValidNameCharacter(text.at(pos)))
        ++pos;
    const QString name = text.left(pos).toLower();
    if (name.isEmpty())
        return fail(QStringLiteral("no command name"));
    if (scriptName)
        *scriptName = name;

    while (pos < text.size() && text.at(pos).isSpace() && text.at(pos) != QLatin1Char('\n'))
        ++pos;
    if (pos == text.size())
        return true;   // "name" alone: no arguments
    if (text.at(pos) != QLatin1Char('('))
        return fail(QStringLiteral("unexpected character '%1' after the command name").arg(text.at(pos)));

    // Find the parenthesis that closes the argument list, outside quotes and brackets.
    int depth = 0;
    QuotedTextTracker quotes;
    int close = -1;
    for (int i = pos; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quotes.take(c))
            continue;
        // The count starts with the opening parenthesis; in f(a,[b]) it runs 1, 2, 1, 0 and the
        // last step marks the end. Both kinds of bracket share it, hence the test that a ")"
        // brought it to 0.
        if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            if (--depth == 0) {
                if (c != QLatin1Char(')'))
                    return fail(QStringLiteral("unbalanced brackets"));
                close = i;
                break;
            }
            if (depth < 0)
                return fail(QStringLiteral("unbalanced brackets"));
        }
    }
    // Tested before the missing parenthesis, since an open quote swallows the rest of the line,
    // any ")" included, and is the real cause.
    if (quotes.isInside())
        return fail(QStringLiteral("unterminated quoted text"));
    if (close < 0)
        return fail(QStringLiteral("missing ')'"));
    if (!text.mid(close + 1).trimmed().isEmpty())
        return fail(QStringLiteral("text after the closing ')'"));

    QStringList items;
    if (!ParameterStringAnalyzer::findParameters(text.mid(pos + 1, close - pos - 1), &items))
        return fail(QStringLiteral("unbalanced brackets or quotes in the arguments"));

    for (const QString &item : items) {
        ScriptArgument argument;
        if (item.startsWith(QLatin1Char('"'))) {
            bool ok = false;
            argument.value = unquote(item, &ok);
            if (!ok)
                return fail(QStringLiteral("malformed quoted argument %1").arg(item));
            argument.quoted = true;
        } else {
            // A list keeps its raw text, quotes included, as in ["a,b",c]. In any other argument a
            // quote must come first, so a"b" is refused.
            if (item.contains(QLatin1Char('"')) && !item.startsWith(QLatin1Char('[')))
                return fail(QStringLiteral("stray quote in argument %1").arg(item));
            if (item.contains(QLatin1Char('\n')) || item.contains(QLatin1Char('\r')))
                return fail(QStringLiteral("line break outside quotes"));
            argument.value = item;
        }
        if (arguments)
            arguments->push_back(argument);
    }
    return true;
}

bool ScriptLine::parse(const QString &line, QString *scriptName, QStringList *arguments, QString *error)
{
    // With a local vector, arguments stays untouched when the line is refused. The quoted flag is
    // lost here: "[a]" in quotes and the list [a] give the same text.
    std::vector<ScriptArgument> parsed;
    if (!parse(line, scriptName, &parsed, error))
        return false;
    if (arguments) {
        arguments->clear();
        for (const ScriptArgument &a : parsed)
            *arguments << a.value;
    }
    return true;
}

} // namespace main
} // namespace qel
