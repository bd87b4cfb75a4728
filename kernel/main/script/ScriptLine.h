#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qel {
namespace main {

/// One argument of a parsed script line. A quoted argument is plain text: it is never
/// read as a list, whatever it holds.
struct KERNEL_EXPORT ScriptArgument
{
    QString value;
    bool quoted = false;
};

/// Builds and reads script lines "name(a,b,[x,y])".
///
/// Values that could change how a line is read (a separator , ( ) [ ], a double quote,
/// a backslash, a line break, or blanks at either end) are written in double quotes with
/// backslash escapes (\" \\ \n \r \t); every other value stays as it is, so plain lines
/// read and look as they always did. Every line built from a name, a path or any other
/// outside text goes through quote() or build(), so such a text can never change which
/// command runs, how many arguments it gets or what they hold.
class KERNEL_EXPORT ScriptLine
{
public:
    /// True when the value must be quoted to survive as one argument.
    static bool needsQuoting(const QString &value);
    /// The value as one argument: unchanged when safe, else quoted and escaped.
    static QString quote(const QString &value);
    /// The value always in quotes (for values that must never be read as a list).
    static QString forceQuote(const QString &value);
    /// Reads a quoted argument back; a text that is not one whole quoted string is
    /// returned unchanged. ok (if given) is false for a broken quoted string.
    static QString unquote(const QString &text, bool *ok = nullptr);
    /// True when the text is exactly one quoted string.
    static bool isQuoted(const QString &text);
    /// True when the text, written unquoted into an argument list, reads back as exactly
    /// one unquoted argument equal to it (a converter's list or number form, say).
    static bool survivesAsArgument(const QString &text);

    /// A bracketed list "[a,b]" of the items, each quoted as needed.
    static QString list(const QStringList &items);
    /// A bracketed list of numbers written with QString::number at full precision.
    static QString list(const std::vector<double> &values);

    /// "name(v1,v2,...)" with every value quoted as needed.
    static QString build(const QString &scriptName, const QStringList &values = QStringList());
    /// "name(a1,a2,...)" from arguments already formatted (by quote() or list()).
    static QString join(const QString &scriptName, const QStringList &arguments);

    /// Splits a line into its script name (lower-cased) and its arguments. Accepts "name"
    /// and "name()" for no arguments; blanks around the name and after ")" are ignored.
    /// False (with a reason in error) for anything else: no name, an unbalanced bracket,
    /// an unterminated quote, text after the closing parenthesis.
    static bool parse(const QString &line, QString *scriptName, std::vector<ScriptArgument> *arguments,
                      QString *error = nullptr);
    /// The same with plain argument texts (quotes removed).
    static bool parse(const QString &line, QString *scriptName, QStringList *arguments,
                      QString *error = nullptr);
};

} // namespace main
} // namespace qel
