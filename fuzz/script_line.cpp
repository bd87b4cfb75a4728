// Script lines from arbitrary text: parsing never crashes, and the quoting helper keeps
// its promise: any list of values built into a line reads back as exactly those values,
// on one line, with the same script name.
#include "fuzz/FuzzSupport.h"
#include "kernel/main/script/ScriptLine.h"

#include <QStringList>

using qel::main::ScriptLine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    QString name;
    QStringList arguments;
    ScriptLine::parse(text, &name, &arguments);

    // The text split at NUL characters gives the values of a line built with the helper.
    const QStringList values = text.split(QChar(0));
    const QString line = ScriptLine::build(QStringLiteral("echo"), values);
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        fuzz::broken(QStringLiteral("a built line spans several lines: %1").arg(line));
    QString readName;
    QStringList readValues;
    QString error;
    if (!ScriptLine::parse(line, &readName, &readValues, &error))
        fuzz::broken(QStringLiteral("built line %1 does not parse: %2").arg(line, error));
    if (readName != QLatin1String("echo") || readValues != values)
        fuzz::broken(QStringLiteral("built line %1 reads back other values").arg(line));
    for (const QString &value : values)
        if (ScriptLine::unquote(ScriptLine::quote(value)) != value)
            fuzz::broken(QStringLiteral("quoting does not round-trip %1").arg(value));
    return 0;
}
