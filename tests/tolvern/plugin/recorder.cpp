// An update plug-in for the updater's tests: records its context and calls into the file
// named by $TOLVERN_TEST_RECORD; "run" succeeds or fails by its first argument ("ok",
// "fail", "fatal" logs a fatal line).

#include "tolvern/actions/UpdatePluginContext.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const UpdatePluginContext *s_Context = nullptr;

void record(const std::string &line)
{
    const char *path = std::getenv("TOLVERN_TEST_RECORD");
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string narrow(const char16_t *text)
{
    std::string result;
    for (; *text; ++text)
        result += char(*text);
    return result;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void startUp(const UpdatePluginContext *context)
{
    s_Context = context;
    record(std::string("startUp ") + context->installDir);
    record(std::string("tempDir ") + context->tempDir);
    std::string arguments = "arguments";
    if (!context->arguments)
        arguments += " none";
    else
        for (const char16_t *const *a = context->arguments; *a; ++a)
            arguments += " " + narrow(*a);
    record(arguments);
    context->log("Info: plug-in started", -1);
}

extern "C" __attribute__((visibility("default"))) bool run()
{
    const char16_t *const *arguments = s_Context->arguments;
    const std::string first = arguments && arguments[0] ? narrow(arguments[0]) : "ok";
    record("run " + first);
    if (first == "fatal")
        s_Context->log("Fatal: plug-in gave up", 22);
    return first == "ok";
}

extern "C" __attribute__((visibility("default"))) void shutDown()
{
    record("shutDown");
}
