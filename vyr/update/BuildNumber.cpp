/*
 * Parses the build number and shortens its text for messages.
 */
#include "vyr/update/BuildNumber.h"

#include "kernel/util/io/OneLineText.h"

#include <algorithm>

namespace vyr {
namespace update {

bool BuildNumber::read(const QString &text, int *number)
{
    bool isNumber = false;
    const int value = text.trimmed().toInt(&isNumber, 10);
    if (isNumber && number)
        *number = value;
    return isNumber;
}

QString BuildNumber::quote(const QString &text)
{
    const QString trimmed = text.trimmed();
    int length = std::min(QuoteLength, trimmed.size());
    // When the cut at 40 falls between the halves of a surrogate pair, 39 units are kept, so no
    // lone half is quoted.
    if (length < trimmed.size() && length > 0 && trimmed.at(length - 1).isHighSurrogate())
        --length;
    QString quoted = qel::io::oneLine(trimmed.left(length));
    if (length < trimmed.size())
        quoted += QLatin1String("...");
    return quoted;
}

} // namespace update
} // namespace vyr
