/*
 * Puts size checks in front of the script engine's own string, array, regular expression, JSON and
 * global text functions. install() collects the originals and guard() swaps each for a native
 * function whose data object keeps the original. All these functions enter guarded(), which learns
 * its rule from the Guard passed as argument and its original from the callee's data. It tests the
 * run's budget, measures the input, and then refuses, calls the original, or hands over to a
 * builder (join, replace, stringify). install() has to run before scripts do, since whatever a
 * name holds at that moment is kept as the original.
 */
#include "quarrow/report/scripts/ScriptLimits.h"

#include "quarrow/report/scripts/ScriptLimitBuilders.h"
#include "quarrow/report/scripts/ScriptLimitChecks.h"

#include <QScriptContext>
#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {

using namespace internal;

namespace {

// Selects the branch of guarded(): what is measured, and whether the engine's function or a
// builder gives the result.
enum class Kind {
    Array,         // reads `this` as an array-like
    ArraySort,     // also quadratic for array-likes that are not arrays
    ArrayConcat,   // `this` and the arguments joined into a new array
    ArrayJoin,     // join, built here under the limits
    ArrayToString, // toString and toLocaleString of arrays, built here
    String,        // `this` and the text arguments are strings under the limit
    // As String, but the lengths are also added up before the call.
    StringConcat,
    // As String, then handed to replace() in place of a direct call.
    StringReplace,
    GlobalText,    // parseInt, escape, …: the first argument is text
    JsonStringify,
    JsonParse,
};

/// One guarded function: its kind and which arguments the function reads as text (bit i
/// for argument i; the rest are numbers, regular expressions or functions).
struct Guard
{
    Kind kind;
    // 1 marks the first argument alone, ~0u the first 32, 0 none.
    unsigned textArguments;
};

// Calls the original with the script's own `this` and arguments, unconverted, for the array kinds,
// where lengths were checked but nothing was turned into text.
QScriptValue allArguments(QScriptContext *context, const QScriptValue &data)
{
    QScriptValueList arguments;
    for (int i = 0; i < context->argumentCount(); ++i)
        arguments.append(context->argument(i));
    return callOriginal(context, data, context->thisObject(), arguments);
}

// The one native function behind all guards. Each branch finishes its checks before the original
// or a builder runs, because a native call cannot be interrupted once it has started.
QScriptValue guarded(QScriptContext *context, QScriptEngine *engine, void *argument)
{
    // Points to one of the statics in install(), so it stays valid for as long as the function can
    // be called.
    const Guard &guard = *static_cast<const Guard *>(argument);
    const QScriptValue data = context->callee().data();
    QString why;
    // Asking for 0 bytes charges nothing; it only finds out whether earlier calls have spent the
    // budget. After that even functions that build nothing are refused.
    if (!mayProduce(context, 0, &why))
        return refuse(context, why);
    switch (guard.kind) {
    case Kind::Array:
    case Kind::ArraySort:
    case Kind::ArrayJoin:
    case Kind::ArrayToString: {
        qint64 length = 0;
        if (!arrayLength(engine, context->thisObject(), &length, &why))
            return refuse(context, why);
        if (length > MaxArrayLength)
            return refuse(context, tooLongArray(length));
        // An array-like of 3000 elements is far below MaxArrayLength but above 2048, so it is
        // refused here, while a real array of 3000 is sorted.
        if (guard.kind == Kind::ArraySort && !context->thisObject().isArray() && length > MaxQuadraticLength)
            return refuse(context, tooLongArray(length, MaxQuadraticLength));
        if (guard.kind == Kind::ArrayJoin) {
            QString separator = QStringLiteral(",");
            // An undefined separator means a comma, just like a missing one; null is converted and
            // becomes the text "null".
            if (context->argumentCount() > 0 && !context->argument(0).isUndefined()) {
                const QScriptValue text = asString(data, context->argument(0));
                // Converting an object can run its script-defined toString, which may throw;
                // returning at once leaves that exception to the script.
                if (engine->hasUncaughtException())
                    return text;
                // Measured on the script value, before toString() below copies the characters.
                if (lengthOf(engine, text) > MaxStringLength)
                    return refuse(context, tooLongText(lengthOf(engine, text)));
                separator = text.toString();
            }
            return join(context, data, length, separator, false);
        }
        // Anything but a real array goes on to the engine's own function. The locale flag is true
        // only for the toLocaleString guard.
        if (guard.kind == Kind::ArrayToString && context->thisObject().isArray())
            return join(context, data, length, QStringLiteral(","), data.property(QStringLiteral("locale")).toBool());
        return allArguments(context, data);
    }
    case Kind::ArrayConcat: {
        // 64 bits wide, so that several lengths near 2^32 add up without wrapping.
        qint64 total = 0;
        QScriptValueList parts{context->thisObject()};
        for (int i = 0; i < context->argumentCount(); ++i)
            parts.append(context->argument(i));
        for (const QScriptValue &part : parts) {
            // An array adds its elements, anything else counts as one: [1,2,3].concat([4,5], "x")
            // gives 3 + 2 + 1 = 6. Two arrays of 600000 pass one by one, but their sum of 1200000
            // is above 1048576 and is refused.
            qint64 length = 1;
            if (part.isArray() && !arrayLength(engine, part, &length, &why))
                return refuse(context, why);
            total += length;
        }
        if (total > MaxArrayLength)
            return refuse(context, tooLongArray(total));
        return allArguments(context, data);
    }
    case Kind::String:
    case Kind::StringConcat:
    case Kind::StringReplace: {
        if (context->thisObject().isNull() || context->thisObject().isUndefined())
            return context->throwError(QScriptContext::TypeError,
                                       QStringLiteral("A string function was called on null or undefined"));
        QScriptValue self;
        QScriptValueList arguments;
        qint64 selfLength = 0;
        // An empty why means that the call failed for another reason than a limit, so no
        // RangeError is thrown over it.
        if (!stringCall(context, data, guard.textArguments, &self, &arguments, &selfLength, &why))
            return why.isEmpty() ? engine->undefinedValue() : refuse(context, why);
        if (guard.kind == Kind::StringReplace)
            return replace(context, data, self, selfLength, arguments);
        if (guard.kind == Kind::StringConcat) {
            qint64 total = selfLength;
            // An argument that is not a string is counted as 32 characters: a `this` of 10 with
            // "abc" and 7 gives 10 + 3 + 32 = 45.
            for (const QScriptValue &argument : arguments)
                total += argument.isString() ? lengthOf(engine, argument) : 32;
            if (total > MaxStringLength)
                return refuse(context, tooLongText(total));
        }
        return callOriginal(context, data, self, arguments);
    }
    case Kind::GlobalText:
    case Kind::JsonParse: {
        QScriptValueList arguments;
        for (int i = 0; i < context->argumentCount(); ++i) {
            QScriptValue value = context->argument(i);
            // Only marked arguments are converted, so that the text measured is the text the
            // engine gets. The test i < 32 comes first because shifting a 32-bit value by 32 or
            // more is undefined.
            if (i < 32 && (guard.textArguments & (1u << i)) && isTextLike(value)) {
                value = asString(data, value);
                if (engine->hasUncaughtException())
                    return value;
            }
            // Applies to unmarked arguments too; lengthOf gives -1 for values that are not
            // strings, which passes.
            if (lengthOf(engine, value) > MaxStringLength)
                return refuse(context, tooLongText(lengthOf(engine, value)));
            arguments.append(value);
        }
        return callOriginal(context, data, context->thisObject(), arguments);
    }
    case Kind::JsonStringify:
        return stringify(context, data);
    }
    return engine->undefinedValue();
}

/// Replaces owner's function name by its guard. common holds the engine's own String
/// function and string match, taken before anything was guarded.
void guard(QScriptEngine *engine, QScriptValue owner, const char *name, const Guard &how, const QScriptValue &common,
           bool locale = false)
{
    const QString key = QLatin1String(name);
    const QScriptValue original = owner.property(key);
    // A name this engine does not have stays undefined instead of becoming a guard with nothing to
    // call.
    if (!original.isFunction())
        return;
    QScriptValue data = engine->newObject();
    data.setProperty(OriginalKey, original);
    // Taken from common, not from the global object, where a script could have put another String
    // by the time the guard runs.
    data.setProperty(StringKey, common.property(StringKey));
    data.setProperty(QStringLiteral("match"), common.property(QStringLiteral("match")));
    data.setProperty(QStringLiteral("locale"), QScriptValue(locale));
    // newFunction takes a plain void pointer, hence the cast; guarded() reads it back as const.
    QScriptValue function = engine->newFunction(guarded, const_cast<Guard *>(&how));
    function.setData(data);
    // Keeps the guards out of a script's for-in loops over arrays and strings.
    owner.setProperty(key, function, QScriptValue::SkipInEnumeration);
}

} // namespace

void install(QScriptEngine *engine)
{
    QScriptValue global = engine->globalObject();
    const QScriptValue stringFunction = global.property(QStringLiteral("String"));
    QScriptValue stringPrototype = stringFunction.property(QStringLiteral("prototype"));
    QScriptValue arrayPrototype = global.property(QStringLiteral("Array")).property(QStringLiteral("prototype"));
    QScriptValue json = global.property(QStringLiteral("JSON"));
    // Filled before the first guard() call; later, "match" on the prototype would already be the
    // guarded one.
    QScriptValue common = engine->newObject();
    common.setProperty(StringKey, stringFunction);
    common.setProperty(QStringLiteral("match"), stringPrototype.property(QStringLiteral("match")));
    // Statics: the engines refer to them for as long as they live.
    static const Guard array{Kind::Array, 0};
    static const Guard sort{Kind::ArraySort, 0};
    static const Guard concat{Kind::ArrayConcat, 0};
    static const Guard joinGuard{Kind::ArrayJoin, 0};
    static const Guard toStringGuard{Kind::ArrayToString, 0};
    // Only `this` is text here; the arguments are positions or counts.
    static const Guard numbers{Kind::String, 0};
    static const Guard firstText{Kind::String, 1};
    static const Guard allText{Kind::String, ~0u};
    static const Guard stringConcat{Kind::StringConcat, ~0u};
    // Marks the pattern only; the replacement may be a function and is left to replace().
    static const Guard replaceGuard{Kind::StringReplace, 1};
    static const Guard globalText{Kind::GlobalText, 1};
    // isNaN and isFinite want a number, so objects are not turned into text first, yet a string
    // argument is still measured.
    static const Guard globalNumber{Kind::GlobalText, 0};
    static const Guard jsonParse{Kind::JsonParse, 1};
    static const Guard jsonStringify{Kind::JsonStringify, 0};

    for (const char *name : {"pop", "push", "reverse", "shift", "slice", "splice", "unshift", "indexOf", "lastIndexOf",
                             "every", "some", "forEach", "map", "filter", "reduce", "reduceRight"})
        guard(engine, arrayPrototype, name, array, common);
    guard(engine, arrayPrototype, "sort", sort, common);
    guard(engine, arrayPrototype, "concat", concat, common);
    guard(engine, arrayPrototype, "join", joinGuard, common);
    guard(engine, arrayPrototype, "toString", toStringGuard, common);
    guard(engine, arrayPrototype, "toLocaleString", toStringGuard, common, true);

    // toString and valueOf of strings give the string itself and stay as they are.
    for (const char *name : {"charAt", "charCodeAt", "slice", "substr", "substring", "toLowerCase", "toUpperCase",
                             "toLocaleLowerCase", "toLocaleUpperCase", "trim", "trimLeft", "trimRight"})
        guard(engine, stringPrototype, name, numbers, common);
    for (const char *name : {"indexOf", "lastIndexOf", "localeCompare", "match", "search", "split"})
        guard(engine, stringPrototype, name, firstText, common);
    for (const char *name : {"anchor", "big", "blink", "bold", "fixed", "fontcolor", "fontsize", "italics", "link",
                             "small", "strike", "sub", "sup"})
        guard(engine, stringPrototype, name, allText, common);
    guard(engine, stringPrototype, "concat", stringConcat, common);
    guard(engine, stringPrototype, "replace", replaceGuard, common);

    for (const char *name : {"parseInt", "parseFloat", "escape", "unescape", "encodeURI", "encodeURIComponent",
                             "decodeURI", "decodeURIComponent"})
        guard(engine, global, name, globalText, common);
    for (const char *name : {"isNaN", "isFinite"})
        guard(engine, global, name, globalNumber, common);
    // `this` is the regular expression and passes through unchanged; only the subject text is
    // converted and measured.
    QScriptValue regExpPrototype = global.property(QStringLiteral("RegExp")).property(QStringLiteral("prototype"));
    for (const char *name : {"exec", "test"})
        guard(engine, regExpPrototype, name, globalText, common);
    // Skipped as a whole when the engine has no JSON object.
    if (json.isObject()) {
        guard(engine, json, "parse", jsonParse, common);
        guard(engine, json, "stringify", jsonStringify, common);
    }
}

} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
