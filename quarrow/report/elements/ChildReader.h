#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

#include <functional>

class QXmlStreamReader;

namespace qel {
namespace diagram {
namespace report {

class Element;

/// Reads the children of a page, group or defaults block: each start tag directly inside
/// becomes an element through the factory (unknown tags and elements that fail to load are
/// dropped, their content skipped), tags nested deeper are skipped with the container's
/// level warning, and the container's own end tag ends the read.
class QUARROW_EXPORT ChildReader
{
public:
    /// A child element that loaded; the callee takes its reference.
    using ElementFound = std::function<void(Element *element, qint64 start)>;
    /// The reader stands on a <script> child; true when the callee read it to its end tag.
    using ScriptFound = std::function<bool(qint64 start)>;

    ChildReader(const QString &ownTag, const char *levelMessage, const char *levelCategory);
    void setScriptHandler(ScriptFound handler) { m_Script = std::move(handler); }

    /// Reads up to the container's end tag or the end of the input; false (logged
    /// "Invalid tag found: %s") when another end tag closes the container.
    bool read(QXmlStreamReader &reader, const ElementFound &found) const;

private:
    QString m_OwnTag;
    const char *m_LevelMessage;
    const char *m_LevelCategory;
    ScriptFound m_Script;
};

} // namespace report
} // namespace diagram
} // namespace qel
