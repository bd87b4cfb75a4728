#pragma once

#include "vyr/VyrExport.h"

#include <QString>

#include <csignal>
#include <exception>
#include <string>

namespace vyr {

/// The crash handler of a program: while an object lives, the fault signals (SIGSEGV,
/// SIGBUS, SIGFPE, SIGILL, SIGABRT) of every thread run handleException on an alternate
/// signal stack, which writes a crash report into a new folder "{GUID}" below the dump
/// folder (else $TEMP, $TMPDIR, /tmp): "<name>.crashlog" (exception, system, loaded
/// modules, registers, stack words) and "<name>.dmp" (signal, registers, dump type and the
/// symbolised backtrace), folder 0700 and files 0600, since they hold stack memory, user
/// and paths. It then starts "<program directory>/vyrCrash --dir=<folder> --name=<name>"
/// and lets the signal end the process (without a core file when the reporter started).
///
/// Everything the handler needs is prepared when the object is made and when a setter
/// runs; the handler itself uses only async-signal-safe calls and fixed buffers, and runs
/// at most once per process. One object per program (the support module's, the
/// updater's); the setters act process-wide and are meant for start-up. The destructor
/// puts back the signal actions that were there before, whatever they were, so no
/// handler outlives the code it lives in.
///
/// A thread's stack overflow can only be reported when the thread has an alternate
/// signal stack: the constructing thread gets one, other threads call prepareThread
/// (the support module hooks it into the framework's command threads).
///
/// In a sanitizer build nothing is installed: AddressSanitizer reports faults itself.
class VYR_EXPORT CrashHandler
{
public:
    CrashHandler();
    ~CrashHandler();
    CrashHandler(const CrashHandler &) = delete;
    CrashHandler &operator=(const CrashHandler &) = delete;

    /// The folder below which crash folders are made; empty: the default folder.
    static void setDumpDir(const std::wstring &path);
    /// The dump kind written into the dump (kept from the settings; Linux dumps have one kind).
    static void setDumpType(int type);

    /// The report of one fault: 1 when the crash-report program was started, 0 otherwise
    /// (already ran: "Exception while SEH running!" on stderr; no folder or file could be
    /// made; the reporter did not start). Called by the signal handler with its arguments.
    static int handleException(int signal, siginfo_t *info, void *context);

    /// Gives the calling thread an alternate signal stack (freed when the thread ends),
    /// unless it has one. Cheap when it has.
    static void prepareThread();

    /// False in sanitizer builds, where nothing is installed.
    static bool isAvailable();

    /// The program started for a report (default "<program directory>/vyrCrash"). For
    /// tests, which record the arguments with a program of their own.
    static void setReporterProgram(const QString &path);

private:
    struct sigaction m_Previous[5];
    bool m_Installed = false;
    std::terminate_handler m_PreviousTerminate = nullptr;
};

} // namespace vyr
