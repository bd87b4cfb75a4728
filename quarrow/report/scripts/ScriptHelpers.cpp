#include "quarrow/report/scripts/ScriptHelpers.h"

#include "quarrow/report/scripts/Script.h"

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
    QString text = QStringLiteral("%L1").arg(context->thisObject().toNumber(), 0, 'f', 2, QLatin1Char(' '));
    const QLocale system = QLocale::system();
    if (!text.contains(system.decimalPoint()))
        text += system.decimalPoint() + QStringLiteral("00");
    if (system.country() == QLocale::Germany)
        text += QStringLiteral(" \u20AC");
    return QScriptValue(text);
}

QScriptValue formatDate(QScriptContext *context, QScriptEngine *)
{
    const QString pattern = context->argumentCount() > 0 ? context->argument(0).toString() : QString();
    return QScriptValue(context->thisObject().toDateTime().toString(pattern));
}

QScriptValue nl2br(QScriptContext *context, QScriptEngine *)
{
    return QScriptValue(context->thisObject().toString().replace(QLatin1Char('\n'), QStringLiteral("<br />")));
}

QScriptValue numberFormat(QScriptContext *context, QScriptEngine *)
{
    const double number = context->thisObject().toNumber();
    const qint32 whole = context->thisObject().toInt32();
    if (number == double(whole))
        return QScriptValue(QStringLiteral("%L1").arg(whole));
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
