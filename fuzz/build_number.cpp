// libFuzzer target: the reader of the update server's build number. A number read is the
// trimmed text's own; the quote for a message is one line of at most the quote's length
// (each character at most six when escaped, and "..."), whatever the text.

#include "FuzzSupport.h"

#include "vyr/update/BuildNumber.h"

#include <cstddef>
#include <cstdint>

using vyr::update::BuildNumber;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    int number = 0;
    if (BuildNumber::read(text, &number) && text.trimmed().toInt() != number)
        fuzz::broken(QStringLiteral("read %1 from '%2'").arg(number).arg(text));
    const QString quote = BuildNumber::quote(text);
    if (quote.size() > BuildNumber::QuoteLength * 6 + 3)
        fuzz::broken(QStringLiteral("a quote of %1 characters").arg(quote.size()));
    for (const QChar c : quote) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            fuzz::broken(QStringLiteral("a control character in the quote '%1'").arg(quote));
    }
    return 0;
}
