#pragma once

#include <QScriptValue>
#include <QString>

class QScriptContext;

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {
namespace internal {

// What the guarded join, replace and JSON.stringify build, under the run's limits (see
// ScriptLimits.h). data is the guard's data object (ScriptLimitChecks.h).

/// Array join and the arrays' toString: joined here, element by element, so that the text
/// never outgrows MaxStringLength and a long join checks the time budget as it goes; an
/// array that holds itself gives "" for itself, as the engine's own join does.
QScriptValue join(QScriptContext *context, const QScriptValue &data, qint64 length, const QString &separator,
                  bool locale);
/// String replace: a replacement text is bounded before the engine's replace runs, a
/// replacement function is counted as it answers.
QScriptValue replace(QScriptContext *context, const QScriptValue &data, const QScriptValue &self, qint64 selfLength,
                     QScriptValueList arguments);
/// JSON.stringify with a replacer that counts what the engine writes.
QScriptValue stringify(QScriptContext *context, const QScriptValue &data);

} // namespace internal
} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
