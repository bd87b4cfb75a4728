#include "quarrow/report/scripts/ScriptLimits.h"

#include "quarrow/report/scripts/ScriptRun.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QSet>
#include <QStringList>

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {

namespace {

enum class Kind {
    Array,         // reads `this` as an array-like
    ArraySort,     // also quadratic for array-likes that are not arrays
    ArrayConcat,   // `this` and the arguments joined into a new array
    ArrayJoin,     // join, built here under the limits
    ArrayToString, // toString and toLocaleString of arrays, built here
    String,        // `this` and the text arguments are strings under the limit
    StringConcat,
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
    unsigned textArguments;
};

const QString OriginalKey = QStringLiteral("original");
const QString StringKey = QStringLiteral("string");

QString tooLongText(qint64 length)
{
    return QStringLiteral("a text of %1 characters is longer than the %2 a report script may handle")
        .arg(length)
        .arg(MaxStringLength);
}

QString tooLongArray(qint64 length, quint32 limit = MaxArrayLength)
{
    return QStringLiteral("an array of %1 elements is longer than the %2 a report script may handle").arg(length).arg(limit);
}

/// The run's budget for what guarded functions build; false (refused) once it is spent.
bool mayProduce(QScriptContext *context, qint64 bytes, QString *why)
{
    ScriptRun *run = ScriptRun::of(context->engine());
    if (!run || run->produce(bytes))
        return true;
    *why = QStringLiteral("the script built more than %1 MiB of texts and arrays").arg(MaxProducedBytes >> 20);
    return false;
}

/// ToString of a value as a script string (not copied into this process's text), through
/// the engine's original String function.
QScriptValue asString(const QScriptValue &data, const QScriptValue &value)
{
    if (value.isString())
        return value;
    return data.property(StringKey).call(QScriptValue(), QScriptValueList{value});
}

bool isTextLike(const QScriptValue &value)
{
    return value.isObject() && !value.isRegExp() && !value.isFunction();
}

/// The `length` an array function would read from value: a plain number only.
bool arrayLength(QScriptEngine *engine, const QScriptValue &value, qint64 *length, QString *why)
{
    *length = 0;
    if (value.isString()) {
        *length = lengthOf(engine, value);
        return true;
    }
    if (!value.isObject())
        return true;
    const QString name = QStringLiteral("length");
    if (value.propertyFlags(name, QScriptValue::ResolvePrototype) &
        (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)) {
        *why = QStringLiteral("an array-like object whose length is computed cannot be used by array functions");
        return false;
    }
    const QScriptValue lengthValue = value.property(name);
    if (lengthValue.isUndefined())
        return true;
    if (!lengthValue.isNumber()) {
        *why = QStringLiteral("an array-like object's length must be a number");
        return false;
    }
    *length = lengthValue.toUInt32();
    return true;
}

/// Checks `this` and the text arguments of a string function and gives the arguments to
/// call it with (text-like objects already turned into strings, so the engine never
/// turns them into text behind the check).
bool stringCall(QScriptContext *context, const QScriptValue &data, unsigned textArguments, QScriptValue *self,
                QScriptValueList *arguments, qint64 *selfLength, QString *why)
{
    QScriptEngine *engine = context->engine();
    *self = context->thisObject();
    if (!self->isNull() && !self->isUndefined()) {
        *self = asString(data, *self);
        if (engine->hasUncaughtException())
            return false;
        *selfLength = lengthOf(engine, *self);
        if (*selfLength > MaxStringLength) {
            *why = tooLongText(*selfLength);
            return false;
        }
    }
    for (int i = 0; i < context->argumentCount(); ++i) {
        QScriptValue argument = context->argument(i);
        if (i < 32 && (textArguments & (1u << i)) && isTextLike(argument)) {
            argument = asString(data, argument);
            if (engine->hasUncaughtException())
                return false;
        }
        const qint64 length = lengthOf(engine, argument);
        if (length > MaxStringLength) {
            *why = tooLongText(length);
            return false;
        }
        arguments->append(argument);
    }
    return true;
}

/// Charges what a call built against the run's budget: texts by their characters,
/// arrays by their elements.
QScriptValue charged(QScriptContext *context, const QScriptValue &result)
{
    QScriptEngine *engine = context->engine();
    if (engine->hasUncaughtException())
        return result;
    qint64 bytes = 0;
    if (result.strictlyEquals(context->thisObject()))
        bytes = 0; // sort and reverse give the array they changed
    else if (result.isString())
        bytes = 2 * lengthOf(engine, result);
    else if (result.isArray())
        bytes = 16 * qint64(result.property(QStringLiteral("length")).toUInt32());
    QString why;
    if (!mayProduce(context, bytes, &why))
        return refuse(context, why);
    return result;
}

/// The arrays being joined on this thread: a join that meets one of them again (an array
/// holding itself) gives "" for it, as the engine's own join does.
QSet<qint64> &joining()
{
    static thread_local QSet<qint64> ids;
    return ids;
}

QScriptValue join(QScriptContext *context, const QScriptValue &data, qint64 length, const QString &separator,
                  bool locale)
{
    QScriptEngine *engine = context->engine();
    QScriptValue self = context->thisObject();
    const qint64 id = self.isObject() ? self.objectId() : -1;
    if (id >= 0 && joining().contains(id))
        return QScriptValue(QString());
    if (id >= 0)
        joining().insert(id);
    struct Leave
    {
        qint64 id;
        ~Leave()
        {
            if (id >= 0)
                joining().remove(id);
        }
    } leave{id};

    QString why;
    QString text;
    ScriptRun *run = ScriptRun::of(engine);
    for (qint64 i = 0; i < length; ++i) {
        // A long join is one native call: the budget is checked here as well.
        if ((i & 1023) == 0 && run && run->checkBudget())
            return engine->undefinedValue();
        if (i > 0) {
            if (text.size() + qint64(separator.size()) > MaxStringLength)
                return refuse(context, tooLongText(text.size() + qint64(separator.size())));
            text += separator;
        }
        QScriptValue element = self.property(quint32(i));
        if (engine->hasUncaughtException())
            return element;
        if (element.isNull() || element.isUndefined())
            continue;
        if (element.isNumber() || element.isBool()) {
            text += element.toString(); // a few characters, no script runs
            continue;
        }
        if (locale) {
            QScriptValue function = element.isObject() ? element.property(QStringLiteral("toLocaleString"))
                                                       : QScriptValue();
            if (function.isFunction())
                element = function.call(element);
        }
        element = asString(data, element);
        if (engine->hasUncaughtException())
            return element;
        const qint64 add = lengthOf(engine, element);
        if (text.size() + add > MaxStringLength)
            return refuse(context, tooLongText(text.size() + add));
        text += element.toString();
    }
    if (!mayProduce(context, 2 * qint64(text.size()), &why))
        return refuse(context, why);
    return QScriptValue(text);
}

/// `this` for QScriptValue::call, which would put the global object in place of a
/// primitive: a string or number as its wrapper object.
QScriptValue asThis(QScriptEngine *engine, const QScriptValue &self)
{
    return self.isString() || self.isNumber() || self.isBool() ? engine->toObject(self) : self;
}

QScriptValue callOriginal(QScriptContext *context, const QScriptValue &data, const QScriptValue &self,
                          const QScriptValueList &arguments)
{
    return charged(context, data.property(OriginalKey).call(asThis(context->engine(), self), arguments));
}

QScriptValue allArguments(QScriptContext *context, const QScriptValue &data)
{
    QScriptValueList arguments;
    for (int i = 0; i < context->argumentCount(); ++i)
        arguments.append(context->argument(i));
    return callOriginal(context, data, context->thisObject(), arguments);
}

/// The replacement function handed to the engine's replace in place of the script's: it
/// calls the script's and adds up what it returns, so the result stays under the limit.
QScriptValue countedReplacement(QScriptContext *context, QScriptEngine *engine)
{
    QScriptValue state = context->callee().data();
    if (ScriptRun *run = ScriptRun::of(engine); run && run->checkBudget())
        return engine->undefinedValue();
    QScriptValueList arguments;
    for (int i = 0; i < context->argumentCount(); ++i)
        arguments.append(context->argument(i));
    QScriptValue piece = state.property(QStringLiteral("function")).call(QScriptValue(), arguments);
    if (engine->hasUncaughtException())
        return piece;
    piece = asString(state, piece);
    if (engine->hasUncaughtException())
        return piece;
    const qint64 total = qint64(state.property(QStringLiteral("total")).toNumber()) + lengthOf(engine, piece);
    if (total > MaxStringLength)
        return refuse(context, tooLongText(total));
    state.setProperty(QStringLiteral("total"), QScriptValue(double(total)));
    return piece;
}

QScriptValue replace(QScriptContext *context, const QScriptValue &data, const QScriptValue &self, qint64 selfLength,
                     QScriptValueList arguments)
{
    QScriptEngine *engine = context->engine();
    while (arguments.size() < 2)
        arguments.append(engine->undefinedValue());
    const QScriptValue pattern = arguments[0];
    QScriptValue replacement = arguments[1];
    if (replacement.isFunction()) {
        QScriptValue state = engine->newObject();
        state.setProperty(QStringLiteral("function"), replacement);
        state.setProperty(QStringLiteral("total"), QScriptValue(double(selfLength)));
        state.setProperty(StringKey, data.property(StringKey));
        QScriptValue counted = engine->newFunction(countedReplacement);
        counted.setData(state);
        arguments[1] = counted;
        return callOriginal(context, data, self, arguments);
    }
    replacement = asString(data, replacement);
    if (engine->hasUncaughtException())
        return replacement;
    arguments[1] = replacement;
    // Each match adds the replacement; each "$" in it adds at most the whole text (the
    // text before or after the match) per match.
    qint64 matches = 1;
    if (pattern.isRegExp() && pattern.property(QStringLiteral("global")).toBool()) {
        const QScriptValue found =
            data.property(QStringLiteral("match")).call(asThis(engine, self), QScriptValueList{pattern});
        if (engine->hasUncaughtException())
            return found;
        matches = found.isArray() ? found.property(QStringLiteral("length")).toUInt32() : 0;
    }
    const QString replacementText = replacement.toString();
    const qint64 dollars = replacementText.count(QLatin1Char('$'));
    const qint64 bound = selfLength + matches * (replacementText.size() + dollars * selfLength);
    if (bound > MaxStringLength)
        return refuse(context, tooLongText(bound));
    return callOriginal(context, data, self, arguments);
}

/// JSON.stringify's replacer in place of the script's: it runs the script's replacer (or
/// applies its list of names) and counts every value the engine writes, so that neither
/// an array's length nor the text can outgrow the limits.
QScriptValue countedStringify(QScriptContext *context, QScriptEngine *engine)
{
    QScriptValue state = context->callee().data();
    if (ScriptRun *run = ScriptRun::of(engine); run && run->checkBudget())
        return engine->undefinedValue();
    const QScriptValue holder = context->thisObject();
    const QScriptValue key = context->argument(0);
    QScriptValue value = context->argument(1);
    QScriptValue user = state.property(QStringLiteral("function"));
    if (user.isFunction()) {
        value = user.call(holder, QScriptValueList{key, value});
        if (engine->hasUncaughtException())
            return value;
    }
    const QScriptValue names = state.property(QStringLiteral("names"));
    const QString keyText = key.toString();
    if (names.isObject() && !holder.isArray() && !keyText.isEmpty() && !names.property(keyText).isValid())
        return engine->undefinedValue();
    const double count = state.property(QStringLiteral("count")).toNumber() + 1;
    if (count > MaxArrayLength)
        return refuse(context, QStringLiteral("JSON.stringify met more than %1 values").arg(MaxArrayLength));
    qint64 size = qint64(state.property(QStringLiteral("size")).toNumber()) + keyText.size() + 16;
    if (value.isString())
        size += lengthOf(engine, value);
    if (value.isArray() && value.property(QStringLiteral("length")).toUInt32() > MaxArrayLength)
        return refuse(context, tooLongArray(value.property(QStringLiteral("length")).toUInt32()));
    if (size > MaxStringLength)
        return refuse(context, tooLongText(size));
    state.setProperty(QStringLiteral("count"), QScriptValue(count));
    state.setProperty(QStringLiteral("size"), QScriptValue(double(size)));
    return value;
}

QScriptValue stringify(QScriptContext *context, const QScriptValue &data)
{
    QScriptEngine *engine = context->engine();
    QScriptValueList arguments;
    for (int i = 0; i < context->argumentCount(); ++i)
        arguments.append(context->argument(i));
    while (arguments.size() < 2)
        arguments.append(engine->undefinedValue());
    QScriptValue state = engine->newObject();
    const QScriptValue replacer = arguments[1];
    if (replacer.isFunction()) {
        state.setProperty(QStringLiteral("function"), replacer);
    } else if (replacer.isArray()) {
        qint64 length = 0;
        QString why;
        if (!arrayLength(engine, replacer, &length, &why) || length > MaxArrayLength)
            return refuse(context, why.isEmpty() ? tooLongArray(length) : why);
        QScriptValue names = engine->newObject();
        for (quint32 i = 0; i < quint32(length); ++i) {
            const QScriptValue name = replacer.property(i);
            if (name.isString() || name.isNumber())
                names.setProperty(name.toString(), QScriptValue(true));
        }
        state.setProperty(QStringLiteral("names"), names);
    }
    QScriptValue counted = engine->newFunction(countedStringify);
    counted.setData(state);
    arguments[1] = counted;
    return callOriginal(context, data, engine->undefinedValue(), arguments);
}

QScriptValue guarded(QScriptContext *context, QScriptEngine *engine, void *argument)
{
    const Guard &guard = *static_cast<const Guard *>(argument);
    const QScriptValue data = context->callee().data();
    QString why;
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
        if (guard.kind == Kind::ArraySort && !context->thisObject().isArray() && length > MaxQuadraticLength)
            return refuse(context, tooLongArray(length, MaxQuadraticLength));
        if (guard.kind == Kind::ArrayJoin) {
            QString separator = QStringLiteral(",");
            if (context->argumentCount() > 0 && !context->argument(0).isUndefined()) {
                const QScriptValue text = asString(data, context->argument(0));
                if (engine->hasUncaughtException())
                    return text;
                if (lengthOf(engine, text) > MaxStringLength)
                    return refuse(context, tooLongText(lengthOf(engine, text)));
                separator = text.toString();
            }
            return join(context, data, length, separator, false);
        }
        if (guard.kind == Kind::ArrayToString && context->thisObject().isArray())
            return join(context, data, length, QStringLiteral(","), data.property(QStringLiteral("locale")).toBool());
        return allArguments(context, data);
    }
    case Kind::ArrayConcat: {
        qint64 total = 0;
        QScriptValueList parts{context->thisObject()};
        for (int i = 0; i < context->argumentCount(); ++i)
            parts.append(context->argument(i));
        for (const QScriptValue &part : parts) {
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
        if (!stringCall(context, data, guard.textArguments, &self, &arguments, &selfLength, &why))
            return why.isEmpty() ? engine->undefinedValue() : refuse(context, why);
        if (guard.kind == Kind::StringReplace)
            return replace(context, data, self, selfLength, arguments);
        if (guard.kind == Kind::StringConcat) {
            qint64 total = selfLength;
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
            if (i < 32 && (guard.textArguments & (1u << i)) && isTextLike(value)) {
                value = asString(data, value);
                if (engine->hasUncaughtException())
                    return value;
            }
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
    if (!original.isFunction())
        return;
    QScriptValue data = engine->newObject();
    data.setProperty(OriginalKey, original);
    data.setProperty(StringKey, common.property(StringKey));
    data.setProperty(QStringLiteral("match"), common.property(QStringLiteral("match")));
    data.setProperty(QStringLiteral("locale"), QScriptValue(locale));
    QScriptValue function = engine->newFunction(guarded, const_cast<Guard *>(&how));
    function.setData(data);
    owner.setProperty(key, function, QScriptValue::SkipInEnumeration);
}

} // namespace

qint64 lengthOf(QScriptEngine *engine, const QScriptValue &value)
{
    if (!value.isString())
        return -1;
    // The String object's length is the string's: nothing is copied or flattened.
    return qint64(engine->toObject(value).property(QStringLiteral("length")).toNumber());
}

QScriptValue refuse(QScriptContext *context, const QString &why)
{
    if (ScriptRun *run = ScriptRun::of(context->engine()))
        run->refused(why);
    return context->throwError(QScriptContext::RangeError, QStringLiteral("Report script refused: ") + why);
}

namespace {

bool text(QScriptContext *context, const QScriptValue &value, int maxLength, QString *text)
{
    QScriptValue asText = value;
    if (!value.isString()) {
        QScriptValue stringFunction = context->engine()->globalObject().property(QStringLiteral("String"));
        asText = stringFunction.isFunction() ? stringFunction.call(QScriptValue(), QScriptValueList{value}) : QScriptValue();
        if (context->engine()->hasUncaughtException())
            return false;
    }
    const qint64 length = lengthOf(context->engine(), asText);
    if (length > maxLength) {
        refuse(context, QStringLiteral("a text of %1 characters is longer than the %2 this function takes")
                            .arg(length)
                            .arg(maxLength));
        return false;
    }
    *text = asText.isString() ? asText.toString() : QString();
    return true;
}

} // namespace

bool textArgument(QScriptContext *context, int index, int maxLength, QString *out)
{
    return text(context, context->argument(index), maxLength, out);
}

bool textThis(QScriptContext *context, int maxLength, QString *out)
{
    return text(context, context->thisObject(), maxLength, out);
}

void install(QScriptEngine *engine)
{
    QScriptValue global = engine->globalObject();
    const QScriptValue stringFunction = global.property(QStringLiteral("String"));
    QScriptValue stringPrototype = stringFunction.property(QStringLiteral("prototype"));
    QScriptValue arrayPrototype = global.property(QStringLiteral("Array")).property(QStringLiteral("prototype"));
    QScriptValue json = global.property(QStringLiteral("JSON"));
    QScriptValue common = engine->newObject();
    common.setProperty(StringKey, stringFunction);
    common.setProperty(QStringLiteral("match"), stringPrototype.property(QStringLiteral("match")));
    // Statics: the engines refer to them for as long as they live.
    static const Guard array{Kind::Array, 0};
    static const Guard sort{Kind::ArraySort, 0};
    static const Guard concat{Kind::ArrayConcat, 0};
    static const Guard joinGuard{Kind::ArrayJoin, 0};
    static const Guard toStringGuard{Kind::ArrayToString, 0};
    static const Guard numbers{Kind::String, 0};
    static const Guard firstText{Kind::String, 1};
    static const Guard allText{Kind::String, ~0u};
    static const Guard stringConcat{Kind::StringConcat, ~0u};
    static const Guard replaceGuard{Kind::StringReplace, 1};
    static const Guard globalText{Kind::GlobalText, 1};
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
    QScriptValue regExpPrototype = global.property(QStringLiteral("RegExp")).property(QStringLiteral("prototype"));
    for (const char *name : {"exec", "test"})
        guard(engine, regExpPrototype, name, globalText, common);
    if (json.isObject()) {
        guard(engine, json, "parse", jsonParse, common);
        guard(engine, json, "stringify", jsonStringify, common);
    }
}

} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
