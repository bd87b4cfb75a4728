#include "quarrow/gui/editor/ByteToChar.h"

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

/// UTF-8 bytes of the character starting at index (a surrogate pair counts 4 at its first
/// unit, 0 at its second).
int utf8Length(const QString &text, int index)
{
    const ushort unit = text.at(index).unicode();
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (QChar::isHighSurrogate(unit))
        return 4;
    if (QChar::isLowSurrogate(unit))
        return 0;
    return 3;
}

} // namespace

void ByteToChar::reset()
{
    m_Bytes = 0;
    m_Chars = 0;
}

int ByteToChar::toChar(const QString &text, qint64 bytes)
{
    if (m_Chars > text.length())
        reset();
    while (m_Bytes > bytes && m_Chars > 0) {
        --m_Chars;
        m_Bytes -= utf8Length(text, m_Chars);
    }
    while (m_Bytes < bytes && m_Chars < text.length()) {
        m_Bytes += utf8Length(text, m_Chars);
        ++m_Chars;
    }
    if (m_Chars < text.length() && text.at(m_Chars).isLowSurrogate())
        ++m_Chars; // the pair's bytes were counted at its first unit
    return m_Chars;
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
