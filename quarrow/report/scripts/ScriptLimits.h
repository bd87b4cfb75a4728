#pragma once

#include "quarrow/QuarrowExport.h"

#include <QScriptValue>

class QScriptContext;
class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

/// The memory side of a report script run. The engine's own string and array functions
/// work natively on whatever length a script gives them (`a.length = 4294967295;
/// a.join(",")` would build a string of gigabytes in one call, `indexOf` on such an array
/// would loop for minutes without the time budget seeing it). install() replaces them
/// on the prototypes with guards that check the sizes first and then call the original:
/// - arrays (and array-likes) handed to an array function are at most MaxArrayLength
///   long, and an array-like's `length` must be a plain number (no getter that could
///   answer differently to the check and to the function); the engine sorts array-likes
///   that are not arrays in quadratic time, so those sort at most MaxQuadraticLength;
/// - strings handed to a string function, `this` included, are at most MaxStringLength
///   characters, and so is every string a function builds (join, concat, replace with
///   its expansions, JSON.stringify);
/// - what the guarded functions build in one run adds up to at most MaxProducedBytes.
/// A refusal throws a RangeError in the script (logged once per run as a warning), before
/// anything is allocated. Strings a script joins with `+` are not seen here; every guarded
/// function refuses them once they are longer than the limit, and the run (ScriptRun)
/// stops a script once the program holds MaxHeldGrowthBytes more than when it began.
///
/// Thread: the run's. Needs the run's ScriptRun as the engine's agent.
namespace scriptlimits {

constexpr int MaxStringLength = 1 << 23;          // characters
constexpr quint32 MaxArrayLength = 1u << 20;      // elements
constexpr quint32 MaxQuadraticLength = 1u << 11;  // elements
constexpr qint64 MaxProducedBytes = qint64(128) << 20;
/// What a run may hold at most: what the guarded functions build and the engine's own
/// objects besides (the time budget bounds those).
constexpr qint64 MemoryCapBytes = qint64(256) << 20;
/// How much more the program may hold while a run's scripts evaluate (ScriptRun measures it
/// every millisecond): what the guarded functions may build and a quarter of the rest of
/// the cap for the engine's own objects. No text longer than MaxStringLength survives a
/// statement, so what is built between two measures is a few such texts, and the rest of
/// the cap covers it.
constexpr qint64 MaxHeldGrowthBytes = MaxProducedBytes + (MemoryCapBytes - MaxProducedBytes) / 4;

/// Guards the engine's string, array, JSON and global text functions.
QUARROW_EXPORT void install(QScriptEngine *engine);

/// The length of a string value without copying it; -1 for anything that is not a string.
QUARROW_EXPORT qint64 lengthOf(QScriptEngine *engine, const QScriptValue &value);

/// Argument index of the context as text, at most maxLength characters; false (thrown
/// into the script as a RangeError, logged once) when it is longer.
QUARROW_EXPORT bool textArgument(QScriptContext *context, int index, int maxLength, QString *text);
/// `this` as text under the same rule.
QUARROW_EXPORT bool textThis(QScriptContext *context, int maxLength, QString *text);
/// Throws the refusal into the script and logs it once per run; gives the thrown value.
QUARROW_EXPORT QScriptValue refuse(QScriptContext *context, const QString &why);

} // namespace scriptlimits

} // namespace report
} // namespace diagram
} // namespace qel
