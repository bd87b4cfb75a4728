#pragma once

#include "vyr/VyrExport.h"

#include <QString>

namespace vyr {
namespace log {

/// The updater's log levels.
enum Level : unsigned int {
    Debug = 0,
    Message = 100,
    Info = 200,
    Warning = 300,
    Critical = 400,
    Fatal = 500
};

/// Receives every logged text after it went to the error stream (the application object
/// while it lives). Called on any thread.
using Forwarder = void (*)(const QString &text, unsigned int level);
/// Installs the forwarder (null: none). Not guarded: set by the application object's
/// constructor before any worker runs and cleared by its destructor.
VYR_EXPORT void setForwarder(Forwarder forwarder);

/// Writes the text with the level's prefix to the error stream ("Debug: %s\n",
/// "%s\n", "Info: %s\n", "Warning: %s\n", "Critical: %s\n", "Fatal: %s\n") and hands it
/// to the forwarder. Any thread.
VYR_EXPORT void write(const QString &text, unsigned int level);

VYR_EXPORT void debug(const QString &text);
VYR_EXPORT void message(const QString &text);
VYR_EXPORT void info(const QString &text);
VYR_EXPORT void warning(const QString &text);
VYR_EXPORT void critical(const QString &text);
/// Logs at level 500 and ends the process with exit code 1.
[[noreturn]] VYR_EXPORT void fatal(const QString &text);

} // namespace log
} // namespace vyr
