#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QScriptValue>

class QObject;
class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

class ElementSet;

/// What the wrappers share: finding the report object behind a script argument, and
/// element look-ups over an element set.
namespace scriptvalues {

/// The wrapper behind an argument of add/remove: a wrapped object itself, or the wrapped
/// prototype of a plain object. Null for anything else; a value that is neither an object
/// with a valid prototype nor a wrapped one is logged.
QUARROW_EXPORT QObject *wrapperOf(const QScriptValue &value);

/// The element's engine value; the engine's null value for a null element.
QUARROW_EXPORT QScriptValue valueOf(QScriptEngine *engine, const Element::Handle &element);

/// The first element with that id: undefined for an empty id, null when none has it.
QUARROW_EXPORT QScriptValue elementById(QScriptEngine *engine, const ElementSet &elements, const QString &id);
/// The first group with that id; null when there is none.
QUARROW_EXPORT QScriptValue sectionById(QScriptEngine *engine, const ElementSet &elements, const QString &id);
/// A new array of the elements' values in set order.
QUARROW_EXPORT QScriptValue elementArray(QScriptEngine *engine, const ElementSet &elements);

/// Sets the property keeping existing flags.
QUARROW_EXPORT void setProperty(QScriptValue object, const char *name, const QScriptValue &value);

} // namespace scriptvalues
} // namespace report
} // namespace diagram
} // namespace qel
