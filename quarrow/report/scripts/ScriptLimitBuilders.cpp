/*
 * Produces the results of join, replace and JSON.stringify while keeping count of their size.
 * join() builds the text itself; replace() and stringify() leave the work to the engine's own
 * function but can pass it a native callback, whose data object carries the counts from one call
 * to the next. That object is made anew for each guarded call, so counts do not mix. A refusal
 * leaves as a script error from refuse().
 */
#include "quarrow/report/scripts/ScriptLimitBuilders.h"

#include "quarrow/report/scripts/ScriptLimitChecks.h"
#include "quarrow/report/scripts/ScriptRun.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QSet>

namespace qel {
namespace diagram {
namespace report {
namespace scriptlimits {
namespace internal {

namespace {

/// The arrays being joined on this thread: a join that meets one of them again (an array
/// holding itself) gives "" for it, as the engine's own join does.
QSet<qint64> &joining()
{
    // One set per thread, so joins on two threads neither race on it nor see each other's arrays.
    static thread_local QSet<qint64> ids;
    return ids;
}

/// The replacement function handed to the engine's replace in place of the script's: it
/// calls the script's and adds up what it returns, so the result stays under the limit.
QScriptValue countedReplacement(QScriptContext *context, QScriptEngine *engine)
{
    // The object replace() attached to this function: the script's function, the running total and
    // the string conversion that asString() needs.
    QScriptValue state = context->callee().data();
    if (ScriptRun *run = ScriptRun::of(engine); run && run->checkBudget())
        return engine->undefinedValue();
    QScriptValueList arguments;
    for (int i = 0; i < context->argumentCount(); ++i)
        arguments.append(context->argument(i));
    QScriptValue piece = state.property(QStringLiteral("function")).call(QScriptValue(), arguments);
    if (engine->hasUncaughtException())
        return piece;
    // Converted once, here, so that the text counted is the text inserted; a script's toString()
    // could give something else if it ran a second time.
    piece = asString(state, piece);
    if (engine->hasUncaughtException())
        return piece;
    // The total starts at the length of the whole text and matched parts are not taken off, so it
    // errs high: replacing each letter of "abc" by two characters counts 3 + 2 + 2 + 2 = 9 for a
    // result of 6.
    const qint64 total = qint64(state.property(QStringLiteral("total")).toNumber()) + lengthOf(engine, piece);
    if (total > MaxStringLength)
        return refuse(context, tooLongText(total));
    state.setProperty(QStringLiteral("total"), QScriptValue(double(total)));
    return piece;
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
        // Called the way JSON.stringify calls a replacer: the holder as this, then key and value.
        // What it returns is what gets counted below.
        value = user.call(holder, QScriptValueList{key, value});
        if (engine->hasUncaughtException())
            return value;
    }
    const QScriptValue names = state.property(QStringLiteral("names"));
    const QString keyText = key.toString();
    // A list of names filters the members of objects. Array items pass, as their keys are indexes,
    // and so does a value with an empty key, such as the topmost one.
    if (names.isObject() && !holder.isArray() && !keyText.isEmpty() && !names.property(keyText).isValid())
        return engine->undefinedValue();
    const double count = state.property(QStringLiteral("count")).toNumber() + 1;
    if (count > MaxArrayLength)
        return refuse(context, QStringLiteral("JSON.stringify met more than %1 values").arg(MaxArrayLength));
    // Each value adds its key's length and a flat 16, a string its own length too: key "a" with
    // the value "xyz" adds 1 + 16 + 3 = 20.
    qint64 size = qint64(state.property(QStringLiteral("size")).toNumber()) + keyText.size() + 16;
    if (value.isString())
        size += lengthOf(engine, value);
    // Refused before the engine walks the array: a huge length with few items set would still be
    // written out in full, with null for each gap.
    if (value.isArray() && value.property(QStringLiteral("length")).toUInt32() > MaxArrayLength)
        return refuse(context, tooLongArray(value.property(QStringLiteral("length")).toUInt32()));
    if (size > MaxStringLength)
        return refuse(context, tooLongText(size));
    state.setProperty(QStringLiteral("count"), QScriptValue(count));
    state.setProperty(QStringLiteral("size"), QScriptValue(double(size)));
    return value;
}

} // namespace

QScriptValue join(QScriptContext *context, const QScriptValue &data, qint64 length, const QString &separator,
                  bool locale)
{
    QScriptEngine *engine = context->engine();
    QScriptValue self = context->thisObject();
    const qint64 id = self.isObject() ? self.objectId() : -1;
    // For an array a that holds 1 and itself, the outer join adds "1" and a comma, the inner one
    // ends here, and the result is "1,".
    if (id >= 0 && joining().contains(id))
        return QScriptValue(QString());
    if (id >= 0)
        joining().insert(id);
    // Takes the id out again on every return below, refusals and script errors included. An id
    // left behind would make later joins of that array on this thread give an empty text.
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
    // The mask gives zero at elements 0, 1024, 2048 and so on, so the first budget check comes
    // before any element is read.
    for (qint64 i = 0; i < length; ++i) {
        // A long join is one native call: the budget is checked here as well.
        if ((i & 1023) == 0 && run && run->checkBudget())
            return engine->undefinedValue();
        if (i > 0) {
            if (text.size() + qint64(separator.size()) > MaxStringLength)
                return refuse(context, tooLongText(text.size() + qint64(separator.size())));
            text += separator;
        }
        // Reading an element can run a script's getter, hence the exception check after it.
        QScriptValue element = self.property(quint32(i));
        if (engine->hasUncaughtException())
            return element;
        // The separator is already in the text at this point, so 1, null, 2 joined by "," gives
        // "1,,2".
        if (element.isNull() || element.isUndefined())
            continue;
        // If another element follows, its separator step tests the new length, even when the
        // separator is empty.
        if (element.isNumber() || element.isBool()) {
            text += element.toString(); // a few characters, no script runs
            continue;
        }
        // Numbers and booleans were added above, so toLocaleString() is asked of objects here; its
        // answer is then converted and measured like any other element.
        if (locale) {
            QScriptValue function = element.isObject() ? element.property(QStringLiteral("toLocaleString"))
                                                       : QScriptValue();
            if (function.isFunction())
                element = function.call(element);
        }
        // An array inside the array is turned into text here, which can lead back into join();
        // this is where the set of ids is needed.
        element = asString(data, element);
        if (engine->hasUncaughtException())
            return element;
        const qint64 add = lengthOf(engine, element);
        if (text.size() + add > MaxStringLength)
            return refuse(context, tooLongText(text.size() + add));
        text += element.toString();
    }
    // Charged once, when the text is complete, at two bytes per character: 1000 characters count
    // as 2000 bytes.
    if (!mayProduce(context, 2 * qint64(text.size()), &why))
        return refuse(context, why);
    return QScriptValue(text);
}

QScriptValue replace(QScriptContext *context, const QScriptValue &data, const QScriptValue &self, qint64 selfLength,
                     QScriptValueList arguments)
{
    QScriptEngine *engine = context->engine();
    // Padded so that both entries can be read and set below. A missing replacement is then
    // inserted as the text "undefined", as in JavaScript's own replace.
    while (arguments.size() < 2)
        arguments.append(engine->undefinedValue());
    const QScriptValue pattern = arguments[0];
    QScriptValue replacement = arguments[1];
    if (replacement.isFunction()) {
        QScriptValue state = engine->newObject();
        state.setProperty(QStringLiteral("function"), replacement);
        // The unchanged text is counted from the start, so the callback has to add just the
        // pieces.
        state.setProperty(QStringLiteral("total"), QScriptValue(double(selfLength)));
        state.setProperty(StringKey, data.property(StringKey));
        QScriptValue counted = engine->newFunction(countedReplacement);
        counted.setData(state);
        arguments[1] = counted;
        return callOriginal(context, data, self, arguments);
    }
    // The converted text replaces the argument, so the engine inserts exactly what is measured
    // here.
    replacement = asString(data, replacement);
    if (engine->hasUncaughtException())
        return replacement;
    arguments[1] = replacement;
    // Each match adds the replacement; each "$" in it adds at most the whole text (the
    // text before or after the match) per match.
    qint64 matches = 1;
    // A plain text or a pattern that is not global replaces at most its first match, so the count
    // of 1 stands. A global pattern is matched once in advance to count its matches.
    if (pattern.isRegExp() && pattern.property(QStringLiteral("global")).toBool()) {
        const QScriptValue found =
            data.property(QStringLiteral("match")).call(asThis(engine, self), QScriptValueList{pattern});
        if (engine->hasUncaughtException())
            return found;
        // A global match without a hit gives null, not an array; the bound is then the length of
        // the text alone.
        matches = found.isArray() ? found.property(QStringLiteral("length")).toUInt32() : 0;
    }
    const QString replacementText = replacement.toString();
    const qint64 dollars = replacementText.count(QLatin1Char('$'));
    // For a text of 10, 3 matches and the replacement "$&x", this is 10 + 3 * (3 + 1 * 10) = 49.
    // It is an upper bound, so a replace can be refused although its real result would fit.
    const qint64 bound = selfLength + matches * (replacementText.size() + dollars * selfLength);
    if (bound > MaxStringLength)
        return refuse(context, tooLongText(bound));
    return callOriginal(context, data, self, arguments);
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
    // A replacer that is neither function nor array leaves the state without function and names,
    // so values are counted but not changed. The indent argument, if given, is passed on as it
    // came.
    const QScriptValue replacer = arguments[1];
    if (replacer.isFunction()) {
        state.setProperty(QStringLiteral("function"), replacer);
    } else if (replacer.isArray()) {
        qint64 length = 0;
        QString why;
        // An empty reason means the length was read but is over the limit, so the message is made
        // here.
        if (!arrayLength(engine, replacer, &length, &why) || length > MaxArrayLength)
            return refuse(context, why.isEmpty() ? tooLongArray(length) : why);
        // The names become the properties of an object, so each key needs one lookup. The number 1
        // is stored as "1", the form in which keys arrive.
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

} // namespace internal
} // namespace scriptlimits
} // namespace report
} // namespace diagram
} // namespace qel
