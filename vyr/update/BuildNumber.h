#pragma once

#include "vyr/VyrExport.h"

#include <QString>

namespace vyr {
namespace update {

/// The update server's build number ("build.txt"): UTF-8 text, trimmed, a base-10 integer.
/// MaxFileBytes bounds the file a client reads at all. Messages quote the text by its start
/// only: a server's answer of any size and content never floods the log or splits its line.
class VYR_EXPORT BuildNumber
{
public:
    /// The largest build.txt a client reads: a build number is a few digits.
    static constexpr qint64 MaxFileBytes = 1024;
    /// Characters of the text a quote keeps.
    static constexpr int QuoteLength = 40;

    /// The number in the text; false (number untouched) when it is none.
    static bool read(const QString &text, int *number);
    /// The trimmed text's first QuoteLength characters (no half character), on one line:
    /// control characters written as escapes ("\n", "\x01"), "..." after when there is more.
    static QString quote(const QString &text);
};

} // namespace update
} // namespace vyr
