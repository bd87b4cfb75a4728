#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <QString>

class QScriptEngine;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace report {

/// One script of a form or page: ECMAScript code and the levels at which it runs.
/// Reference counted; forms and pages hold their scripts through VyrPointer handles.
///
/// "src" is honoured only for names of the module's own scripts (":/quarrow/scripts/"
/// followed by a name without separators); any other value is logged and ignored, so a
/// received project cannot pull local files into a form.
class QUARROW_EXPORT Script : public qel::util::VyrMemoryManaged<Script>
{
public:
    /// Bits of the execute level; 0 means the script never runs.
    enum EXECUTELEVEL { NONE = 0, AFTERLOAD = 1, AFTERADD = 2 };

    /// Empty code, level AFTERLOAD.
    Script();
    Script(const QString &code, EXECUTELEVEL level);
    Script(const Script &other);
    Script &operator=(const Script &other);
    ~Script() override;

    /// Appends the trimmed text to the code.
    Script &operator+=(const QString &text);
    Script *clone() const;

    const QString &getCode() const { return m_Code; }
    void setCode(const QString &code) { m_Code = code; }
    int getExecuteLevel() const { return m_ExecuteLevel; }
    void setExecuteLevel(int level) { m_ExecuteLevel = level; }

    /// Evaluates the code; false (logged) after an uncaught exception.
    bool eval(QScriptEngine *engine);

    /// Reads one <script> element; the reader stands on its start tag. Null (nothing kept)
    /// when the reader does not end on the matching end tag.
    static Script *load(QXmlStreamReader &reader);
    /// Reads the first <script> element of an XML text; null when there is none.
    static Script *load(const QString &xml);
    /// A level-1 script whose code is the module's script of that name; empty code when
    /// there is no such script or the name holds a separator.
    static Script *loadFromResource(const QString &name);
    /// Writes <script execute="…"> with the code as CDATA; a level-0 script is written with
    /// an empty "execute", which reads back as level 0. Always true.
    bool save(QXmlStreamWriter &writer) const;

    /// The resource folder of the module's scripts.
    static QString resourceFolder();

private:
    QString m_Code;
    int m_ExecuteLevel;
};

} // namespace report
} // namespace diagram
} // namespace qel
