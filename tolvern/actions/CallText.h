#pragma once

#include <QString>
#include <QStringList>

namespace tolvern {

/// The text of a "plugin" action: library.function or library.function(arg,arg,...).
/// Read by hand: the library is everything before the first "."; with "(", the function
/// must be letters, digits and "_", followed by "(", one or more arguments of letters,
/// digits, "_", "." and "-" separated by single commas (one trailing comma allowed) and a
/// final ")" ending the text; otherwise the whole rest names the function.
struct CallText
{
    QString library;
    QString function;
    /// Only when the call holds a well-formed argument list.
    bool hasArguments = false;
    QStringList arguments;

    /// False when the text holds no ".".
    static bool parse(const QString &text, CallText *call);
};

} // namespace tolvern
