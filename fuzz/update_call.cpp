// libFuzzer target: the texts of update actions from the server's "update.xml" (plug-in
// calls, registry conditions) and the check of paths the server names. Arguments of a
// parsed call are non-empty and plain; a path the check accepts is relative and has no
// "..", empty segment, "\" or drive letter.

#include "FuzzSupport.h"

#include "tolvern/actions/CallText.h"
#include "tolvern/actions/Registry.h"
#include "tolvern/run/PathCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    tolvern::CallText call;
    if (tolvern::CallText::parse(text, &call)) {
        if (call.library != text.left(text.indexOf(QLatin1Char('.'))))
            fuzz::broken(QStringLiteral("library '%1'").arg(call.library));
        for (const QString &argument : call.arguments) {
            if (argument.isEmpty() || argument.contains(QLatin1Char(',')) || argument.contains(QLatin1Char('(')))
                fuzz::broken(QStringLiteral("argument '%1'").arg(argument));
        }
        if (!call.hasArguments && !call.arguments.isEmpty())
            fuzz::broken(QStringLiteral("arguments without a list"));
    }

    tolvern::RegistrySpec spec;
    if (tolvern::RegistrySpec::parse(text, &spec)) {
        if (spec.valueName.contains(QLatin1Char('#')))
            fuzz::broken(QStringLiteral("value name '%1'").arg(spec.valueName));
    }

    if (tolvern::PathCheck::isSafeRelative(text)) {
        if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) || text.contains(QLatin1String("//"))
            || text == QLatin1String("..") || text.startsWith(QLatin1String("../")) || text.contains(QLatin1String("/../"))
            || text.endsWith(QLatin1String("/..")) || text.contains(QLatin1Char(':')))
            fuzz::broken(QStringLiteral("path '%1' accepted").arg(text));
    }
    return 0;
}
