#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

namespace qel {
namespace diagram {
namespace report {
namespace xml {

/// Most comments a form keeps from before and after its form element, and most characters
/// they hold together: the comments come with outside text (projects, files, peers).
constexpr int MaxKeptComments = 64;
constexpr int MaxKeptCommentChars = 64 * 1024;

/// Decides which comments a form keeps from its text, in the order read: those within the
/// caps above. The form writes them back where they stood when it saves.
class QUARROW_EXPORT KeptComments
{
public:
    /// Keeps the comment's text (without "<!--" and "-->") when it fits and can be written
    /// back as a comment; false when not.
    bool offer(const QString &text);

private:
    int m_Count = 0;
    int m_Chars = 0;
};

/// The comments of a report text that a form read from it does not keep: those inside
/// the form element (the form's parts keep none) and those past the caps. Reads up to the
/// first XML error; the text is the editor's, already held in memory.
QUARROW_EXPORT int commentsNotKept(const QString &text);

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
