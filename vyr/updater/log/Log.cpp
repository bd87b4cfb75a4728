#include "vyr/updater/log/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vyr {
namespace log {

namespace {
std::atomic<Forwarder> s_Forwarder{nullptr};

const char *formatOf(unsigned int level)
{
    if (level >= Fatal)
        return "Fatal: %s\n";
    if (level >= Critical)
        return "Critical: %s\n";
    if (level >= Warning)
        return "Warning: %s\n";
    if (level >= Info)
        return "Info: %s\n";
    if (level >= Message)
        return "%s\n";
    return "Debug: %s\n";
}
} // namespace

void setForwarder(Forwarder forwarder)
{
    s_Forwarder.store(forwarder);
}

void write(const QString &text, unsigned int level)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, formatOf(level), bytes.constData());
    if (Forwarder forwarder = s_Forwarder.load())
        forwarder(text, level);
}

void debug(const QString &text) { write(text, Debug); }
void message(const QString &text) { write(text, Message); }
void info(const QString &text) { write(text, Info); }
void warning(const QString &text) { write(text, Warning); }
void critical(const QString &text) { write(text, Critical); }

void fatal(const QString &text)
{
    write(text, Fatal);
    std::fflush(stdout);
    std::fflush(stderr);
    // Fatal texts may come from the worker thread (a plug-in): running the static
    // destructors there while the GUI thread still runs could crash instead of ending.
    std::_Exit(1);
}

} // namespace log
} // namespace vyr
