/*
 * Formats numbers, dates and texts for report scripts and installs these functions in an engine.
 * They are native functions that read the value they work on from this, which is why they end up
 * on the built-in prototypes and are called as methods. Where a script chooses the length of a
 * text, it is checked against a limit before the work is done.
 */
#include "quarrow/report/scripts/ScriptHelpers.h"

#include "quarrow/report/scripts/Script.h"
#include "quarrow/report/scripts/ScriptLimits.h"

#include <QDateTime>
#include <QLocale>
#include <QScriptContext>
#include <QScriptEngine>

#include <cstdint>

namespace qel {
namespace diagram {
namespace report {
namespace scripthelpers {

namespace {

QScriptValue toCurrency(QScriptContext *context, QScriptEngine *)
{
    // With German as both the default and the system locale, 1234.5 becomes "1.234,50", already
    // holds the decimal comma and just gets the euro sign added.
    QString text = QStringLiteral("%L1").arg(context->thisObject().toNumber(), 0, 'f', 2, QLatin1Char(' '));
    const QLocale system = QLocale::system();
    if (!text.contains(system.decimalPoint()))
        text += system.decimalPoint() + QStringLiteral("00");
    if (system.country() == QLocale::Germany)
        text += QStringLiteral(" \u20AC");
    return QScriptValue(text);
}

/// A date pattern is a few letters; each gives at most a month or day name.
constexpr int MaxDatePattern = 1024;

QScriptValue formatDate(QScriptContext *context, QScriptEngine *engine)
{
    QString pattern;
    // When textArgument() gives false an exception is already pending in the engine, so nothing
    // more needs to be reported here.
    if (context->argumentCount() > 0 && !scriptlimits::textArgument(context, 0, MaxDatePattern, &pattern))
        return engine->undefinedValue();
    return QScriptValue(context->thisObject().toDateTime().toString(pattern));
}

QScriptValue nl2br(QScriptContext *context, QScriptEngine *engine)
{
    QString text;
    if (!scriptlimits::textThis(context, scriptlimits::MaxStringLength, &text))
        return engine->undefinedValue();
    const QString lineBreak = QStringLiteral("<br />");
    // The new length is worked out before replacing, in 64 bits so that it cannot overflow an int.
    // Three characters with one line feed between two letters give 3 + 1 * 5 = 8, since "<br />"
    // has six characters and takes the place of one.
    const qint64 length = text.size() + qint64(text.count(QLatin1Char('\n'))) * (lineBreak.size() - 1);
    if (length > scriptlimits::MaxStringLength)
        return scriptlimits::refuse(context, QStringLiteral("a text of %1 characters is longer than the %2 a report script may handle")
                                                 .arg(length)
                                                 .arg(scriptlimits::MaxStringLength));
    return QScriptValue(text.replace(QLatin1Char('\n'), lineBreak));
}

QScriptValue numberFormat(QScriptContext *context, QScriptEngine *)
{
    const double number = context->thisObject().toNumber();
    // toInt32() cuts fractions and wraps outside 32 bits, so the comparison holds just for whole
    // numbers that fit: 42 is printed as an integer, while 2.5 and 3000000000 go on to the general
    // format.
    const qint32 whole = context->thisObject().toInt32();
    if (number == double(whole))
        return QScriptValue(QStringLiteral("%L1").arg(whole));
    // Six significant digits are kept: 1234.567 is rounded to 1234.57, written in the manner of
    // the default locale.
    return QScriptValue(QStringLiteral("%L1").arg(number, 0, 'g', 6));
}

} // namespace

void registerHelpers(QScriptEngine *engine)
{
    QScriptValue helpers = engine->newObject();
    helpers.setProperty(QStringLiteral("toCurrency"), engine->newFunction(toCurrency));
    helpers.setProperty(QStringLiteral("formatDate"), engine->newFunction(formatDate));
    helpers.setProperty(QStringLiteral("nl2br"), engine->newFunction(nl2br));
    helpers.setProperty(QStringLiteral("numberFormat"), engine->newFunction(numberFormat));
    engine->globalObject().setProperty(QStringLiteral("__myObject__"), helpers, QScriptValue::KeepExistingFlags);
    // Must run after the global object is set above, because the assignments read the functions
    // from it.
    Script prototypes(QStringLiteral("Number.prototype.toCurrency = __myObject__.toCurrency;"
                                     "Date.prototype.format = __myObject__.formatDate;"
                                     "String.prototype.nl2br = __myObject__.nl2br;"
                                     "Number.prototype.format = __myObject__.numberFormat;"),
                      Script::NONE);
    prototypes.eval(engine);
}

} // namespace scripthelpers
} // namespace report
} // namespace diagram
} // namespace qel
