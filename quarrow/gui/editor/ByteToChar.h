#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

/// Turns byte offsets of a UTF-8 text into character (UTF-16 unit) indices of the same
/// text, walking from the last answer, so a writer's positions reported in order (or
/// nearly: a group before its members' end) cost a walk over the bytes between them.
class QUARROW_EXPORT ByteToChar
{
public:
    /// Forgets the walk (a new text).
    void reset();
    /// The index in text of the character at byte offset bytes (text's length beyond it).
    int toChar(const QString &text, qint64 bytes);

private:
    qint64 m_Bytes = 0;
    int m_Chars = 0;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
