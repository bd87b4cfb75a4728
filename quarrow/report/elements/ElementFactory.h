#pragma once

#include "quarrow/QuarrowExport.h"

#include <QMap>
#include <QString>

class QXmlStreamReader;

namespace qel {
namespace diagram {
namespace report {

class Element;

/// Knows the XML tag of every element kind; the readers of pages, groups and defaults ask
/// it for a new element at each start tag. Each kind registers itself while the library
/// loads (its static m_Registered holds the result); the map is read-only afterwards.
///
/// The script classes of the kinds (and the script constructors built from them) are
/// added by the scripting part of the module.
class QUARROW_EXPORT ElementFactory
{
public:
    using Creator = Element *(*)();

    static ElementFactory *getInstance();

    /// False (logged, the first registration stays) when the tag is taken.
    bool registerElement(const QString &tag, Creator creator);
    /// A new element for the reader's current start tag, owned by the caller; null for a
    /// tag nobody registered. Reads nothing.
    Element *createElement(const QXmlStreamReader &reader) const;
    /// A new element of that tag; null when unknown.
    Element *createElement(const QString &tag) const;
    QStringList getTags() const;

private:
    ElementFactory() = default;
    QMap<QString, Creator> m_Creators;
};

} // namespace report
} // namespace diagram
} // namespace qel
