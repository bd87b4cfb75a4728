#pragma once

#include <QString>

namespace qel {
namespace io {
namespace network {

/// A text received from a peer made safe to log: control characters become '?' so that
/// the peer cannot forge log lines, and long texts are cut to maxLength characters.
inline QString textForLog(const QString &text, int maxLength = 200)
{
    QString safe = text.left(maxLength);
    for (QChar &c : safe) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    if (text.size() > maxLength)
        safe += QStringLiteral("...");
    return safe;
}

} // namespace network
} // namespace io
} // namespace qel
