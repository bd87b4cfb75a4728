#pragma once

#include "quarrow/QuarrowExport.h"

#include <QMap>
#include <QString>

class QXmlStreamReader;
class QScriptContext;
class QScriptEngine;
class QScriptValue;
struct QMetaObject;

namespace qel {
namespace diagram {
namespace report {

class Element;

/// Knows the XML tag of every element kind; the readers of pages, groups and defaults ask
/// it for a new element at each start tag. Each kind registers itself while the library
/// loads (its static m_Registered holds the result); the map is read-only afterwards.
///
/// The script class of each kind is learnt on the first script run (application thread),
/// not at library load: making a text element needs a GUI application. The last kind in
/// tag order owns a shared class ("triangle" for ScriptElement, "text" for ScriptText);
/// "diagram" has none.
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

    /// Installs one global constructor per script class ("ScriptElement", "ScriptText"),
    /// each with "className". Application thread.
    void registerScriptConstructors(QScriptEngine *engine);
    /// The body of every installed constructor: a new element of the class's tag.
    static QScriptValue constructor(QScriptContext *context, QScriptEngine *engine);
    /// The tag a script class makes; empty when none.
    QString getScriptTag(const QMetaObject *metaObject);

private:
    ElementFactory() = default;
    void learnScriptClasses();

    QMap<QString, Creator> m_Creators;
    QMap<const QMetaObject *, QString> m_ScriptClasses;
    bool m_ScriptClassesKnown = false;
};

} // namespace report
} // namespace diagram
} // namespace qel
