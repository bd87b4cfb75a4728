#pragma once

#include "quarrow/report/scripts/ScriptLimits.h"

#include <QScriptValue>
#include <QString>

class QScriptContext;
class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {
namespace internal {

// The checks the guards (ScriptLimits.cpp) and the builders (ScriptLimitBuilders.cpp) of
// a run's string and array functions share. Inside the report library only.

/// Keys of a guard's data object: the engine's own function it stands for, and the
/// engine's own String function.
extern const QString OriginalKey;
extern const QString StringKey;

/// The reasons of a refusal for a text or an array that is too long.
QString tooLongText(qint64 length);
QString tooLongArray(qint64 length, quint32 limit = MaxArrayLength);
/// The run's budget for what guarded functions build; false (refused) once it is spent.
bool mayProduce(QScriptContext *context, qint64 bytes, QString *why);
/// ToString of a value as a script string (not copied into this process's text), through
/// the engine's original String function kept in data.
QScriptValue asString(const QScriptValue &data, const QScriptValue &value);
/// An object a function would turn into text (not a regular expression or a function).
bool isTextLike(const QScriptValue &value);
/// The `length` an array function would read from value: a plain number only.
bool arrayLength(QScriptEngine *engine, const QScriptValue &value, qint64 *length, QString *why);
/// Checks `this` and the text arguments of a string function and gives the arguments to
/// call it with (text-like objects already turned into strings, so the engine never
/// turns them into text behind the check).
bool stringCall(QScriptContext *context, const QScriptValue &data, unsigned textArguments, QScriptValue *self,
                QScriptValueList *arguments, qint64 *selfLength, QString *why);
/// Charges what a call built against the run's budget: texts by their characters,
/// arrays by their elements.
QScriptValue charged(QScriptContext *context, const QScriptValue &result);
/// `this` for QScriptValue::call, which would put the global object in place of a
/// primitive: a string or number as its wrapper object.
QScriptValue asThis(QScriptEngine *engine, const QScriptValue &self);
/// Calls the engine's own function of the guard with self and the arguments, charged.
QScriptValue callOriginal(QScriptContext *context, const QScriptValue &data, const QScriptValue &self,
                          const QScriptValueList &arguments);

} // namespace internal
} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
