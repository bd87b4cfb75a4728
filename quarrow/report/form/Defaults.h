#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "quarrow/report/elements/ElementSet.h"
#include "quarrow/report/scripts/Scriptable.h"

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace report {

class LoadVisitor;
class SaveVisitor;

/// The form's "defaults" block: template elements on no page (kept in read order), which
/// scripts fetch by id and clone onto pages.
class QUARROW_EXPORT Defaults : public qel::util::VyrMemoryManaged<Defaults>, public Scriptable
{
public:
    Defaults();
    /// Clones the scripts and every element.
    Defaults(const Defaults &other);
    /// Shares the scripts and elements.
    Defaults &operator=(const Defaults &other);
    ~Defaults() override;

    Defaults *clone() const;
    QObject *createScriptObject() override;

    /// Adds the element (a reference is taken); a duplicate is logged and ignored.
    void addElement(Element *element);
    const ElementSet &getElements() const { return m_Elements; }

    /// Reads the block; the reader stands on its start tag. Null for a wrong closing tag.
    static Defaults *load(QXmlStreamReader &reader, LoadVisitor *visitor = nullptr);
    /// Writes nothing for an empty block.
    bool save(QXmlStreamWriter &writer, SaveVisitor *visitor = nullptr) const;

private:
    ElementSet m_Elements;
};

} // namespace report
} // namespace diagram
} // namespace qel
