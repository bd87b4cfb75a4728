/*
 * Measures what goes into and comes out of the guarded script functions and refuses what is too
 * large. A guard reads this and its arguments with stringCall() or arrayLength(); callOriginal()
 * then runs the engine's own function, kept in the guard's data object, and charged() books the
 * size of its result with the run. Checks that take a reason pointer leave the error to their
 * caller, who passes the reason to refuse().
 */
#include "quarrow/report/scripts/ScriptLimitChecks.h"

#include "quarrow/report/scripts/ScriptRun.h"

#include <QScriptContext>
#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {
namespace internal {

// Property names in the guard's data object; the code that fills it must use the same two. They
// are built at program start, so initializers of globals in other source files must not rely on
// them.
const QString OriginalKey = QStringLiteral("original");
const QString StringKey = QStringLiteral("string");

QString tooLongText(qint64 length)
{
    return QStringLiteral("a text of %1 characters is longer than the %2 a report script may handle")
        .arg(length)
        .arg(MaxStringLength);
}

QString tooLongArray(qint64 length, quint32 limit)
{
    return QStringLiteral("an array of %1 elements is longer than the %2 a report script may handle").arg(length).arg(limit);
}

bool mayProduce(QScriptContext *context, qint64 bytes, QString *why)
{
    ScriptRun *run = ScriptRun::of(context->engine());
    // Without a run nothing is counted and any amount is allowed.
    if (!run || run->produce(bytes))
        return true;
    *why = QStringLiteral("the script built more than %1 MiB of texts and arrays").arg(MaxProducedBytes >> 20);
    return false;
}

QScriptValue asString(const QScriptValue &data, const QScriptValue &value)
{
    if (value.isString())
        return value;
    // The conversion may run a script's toString() and throw, so callers must check for an
    // uncaught exception before they use the result.
    return data.property(StringKey).call(QScriptValue(), QScriptValueList{value});
}

bool isTextLike(const QScriptValue &value)
{
    // Patterns and functions mean something as arguments, such as what to search for or a
    // replacement callback, and would lose that if turned into text.
    return value.isObject() && !value.isRegExp() && !value.isFunction();
}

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
    // A getter could give a small length here and a large one when the engine reads it again. The
    // flags are read without running it, and the prototype chain is searched too.
    if (value.propertyFlags(name, QScriptValue::ResolvePrototype) &
        (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)) {
        *why = QStringLiteral("an array-like object whose length is computed cannot be used by array functions");
        return false;
    }
    const QScriptValue lengthValue = value.property(name);
    if (lengthValue.isUndefined())
        return true;
    // An object as length could also change its answer, through valueOf(), at each conversion, so
    // just plain numbers pass.
    if (!lengthValue.isNumber()) {
        *why = QStringLiteral("an array-like object's length must be a number");
        return false;
    }
    *length = lengthValue.toUInt32();
    return true;
}

// Bit i of textArguments marks argument i as text: 5, binary 101, converts arguments 0 and 2. On
// false either the reason is set or, with the reason untouched, an exception is pending.
// selfLength is not written when this is null or undefined, so the caller must preset it.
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
        // The mask has 32 bits, and a shift by 32 or more would be undefined.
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

QScriptValue charged(QScriptContext *context, const QScriptValue &result)
{
    QScriptEngine *engine = context->engine();
    if (engine->hasUncaughtException())
        return result;
    // Text counts two bytes per character and an array 16 per element: "abc" charges 6, an array
    // of 1000 elements 16000, any other result nothing.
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

QScriptValue asThis(QScriptEngine *engine, const QScriptValue &self)
{
    // QScriptValue::call() puts the global object in place of a this that is not an object, so a
    // primitive has to be wrapped first.
    return self.isString() || self.isNumber() || self.isBool() ? engine->toObject(self) : self;
}

QScriptValue callOriginal(QScriptContext *context, const QScriptValue &data, const QScriptValue &self,
                          const QScriptValueList &arguments)
{
    return charged(context, data.property(OriginalKey).call(asThis(context->engine(), self), arguments));
}

} // namespace internal

qint64 lengthOf(QScriptEngine *engine, const QScriptValue &value)
{
    // -1 tells a non-string from an empty text and, being below every limit, lets numbers and
    // objects through the callers' length tests.
    if (!value.isString())
        return -1;
    // The String object's length is the string's: nothing is copied or flattened.
    return qint64(engine->toObject(value).property(QStringLiteral("length")).toNumber());
}

QScriptValue refuse(QScriptContext *context, const QString &why)
{
    // The run is told before the error is thrown, so it learns of the refusal even if the script
    // catches the RangeError.
    if (ScriptRun *run = ScriptRun::of(context->engine()))
        run->refused(why);
    return context->throwError(QScriptContext::RangeError, QStringLiteral("Report script refused: ") + why);
}

namespace {

// False means an exception is already pending, from the conversion or from refuse(), and the
// output is left unset.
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
    // A value that did not become a string has length -1, passes this test and gives an empty
    // text.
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

} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
