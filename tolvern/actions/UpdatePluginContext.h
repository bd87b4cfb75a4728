#pragma once

// The record an update plug-in gets from the updater in its startUp call. Plain C layout:
// the plug-in is a separate library built against this header alone.

#include <cstdint>

extern "C" {

/// The updater's log entry for plug-ins: 8-bit UTF-8 text and its length (negative: the
/// text ends with a zero byte). A line beginning "Fatal: " ends the updater with status 1.
typedef void (*UpdatePluginLog)(const char *text, std::int32_t length);

struct UpdatePluginContext
{
    UpdatePluginLog log;
    /// The run's work folder and the installation folder, zero-terminated, local encoding.
    const char *tempDir;
    const char *installDir;
    /// The call's arguments as zero-terminated UTF-16 strings, ended by a null entry; null
    /// when the call has no parentheses.
    const char16_t *const *arguments;
};

/// What a plug-in exports: startUp(context), the called function, shutDown().
typedef void (*UpdatePluginStartUp)(const UpdatePluginContext *context);
typedef bool (*UpdatePluginFunction)();
typedef void (*UpdatePluginShutDown)();
}
