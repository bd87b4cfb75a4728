#pragma once

#include <QString>

namespace qel {
namespace io {

/// A name as line-based files write it: every control character (line and paragraph
/// separators included) becomes a backslash escape ("\n", "\r", "\t", else "\xHH" or
/// "\uHHHH"), so that no line of the file ends inside the name and no line starts inside
/// it. A text without such characters is returned as it is, backslashes included, so that
/// files of ordinary names stay byte for byte what they were.
inline QString oneLine(const QString &text)
{
    auto control = [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
               || c.category() == QChar::Separator_Paragraph;
    };
    bool any = false;
    for (QChar c : text)
        any = any || control(c);
    if (!any)
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!control(c)) {
            escaped += c;
        } else if (c == QLatin1Char('\n')) {
            escaped += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            escaped += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            escaped += QLatin1String("\\t");
        } else if (c.unicode() < 0x100) {
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

} // namespace io
} // namespace qel
