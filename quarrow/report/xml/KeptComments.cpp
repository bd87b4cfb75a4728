#include "quarrow/report/xml/KeptComments.h"

#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>

namespace qel {
namespace diagram {
namespace report {
namespace xml {

bool KeptComments::offer(const QString &text)
{
    // A text a comment cannot hold again ("--" inside, "-" at the end) is never written.
    const bool writable = !text.contains(QLatin1String("--")) && !text.endsWith(QLatin1Char('-'));
    if (!writable || m_Count >= MaxKeptComments || text.size() > MaxKeptCommentChars - m_Chars)
        return false;
    ++m_Count;
    m_Chars += text.size();
    return true;
}

int commentsNotKept(const QString &text)
{
    QXmlStreamReader reader(text);
    prepareReader(reader);
    KeptComments kept;
    int inside = 0;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            ++depth;
        else if (reader.isEndElement())
            --depth;
        else if (reader.isComment() && (depth > 0 || !kept.offer(reader.text().toString())))
            ++inside;
    }
    return inside;
}

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
