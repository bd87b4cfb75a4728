#pragma once

#include <QString>

namespace qel {
namespace io {

/// A name as line-based files write it: every control character (line and paragraph
/// separators included) becomes a backslash escape ("\n", "\r", "\t", else "\xHH" or
/// "\uHHHH"), so that no line of the file ends inside the name and no line starts inside
/// it, and a backslash becomes "\\", so that two different names never give the same text
/// (a carriage return and a backslash followed by "r" stay apart). A text without either is
/// returned as it is.
inline QString oneLine(const QString &text)
{
    auto control = [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
               || c.category() == QChar::Separator_Paragraph;
    };
    auto escapedChar = [&control](QChar c) { return c == QLatin1Char('\\') || control(c); };
    bool any = false;
    for (QChar c : text)
        any = any || escapedChar(c);
    if (!any)
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!escapedChar(c)) {
            escaped += c;
        } else if (c == QLatin1Char('\\')) {
            escaped += QLatin1String("\\\\");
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
