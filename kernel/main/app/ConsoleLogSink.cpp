#include "kernel/main/app/ConsoleLogSink.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QCoreApplication>

namespace qel {
namespace main {

QString ConsoleLogSink::format(const log::LogRecord &record)
{
    QString colour;
    QString label;
    if (record.level <= log::Error) {
        colour = QStringLiteral("#aa0000");
        label = QStringLiteral("Error");
    } else if (record.level <= log::Warning) {
        colour = QStringLiteral("#aa5500");
        label = QStringLiteral("Warning");
    } else {
        colour = QStringLiteral("#555555");
        label = QStringLiteral("Info");
    }
    return QStringLiteral("<span style=\"color:%1;\">%2: %3</span>")
        .arg(colour, label, record.message.toHtmlEscaped());
}

void ConsoleLogSink::write(const log::LogRecord &record)
{
    // Records written while the application is being torn down have nowhere to go.
    if (!QCoreApplication::instance())
        return;
    if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
        console->appendText(format(record));
}

} // namespace main
} // namespace qel
