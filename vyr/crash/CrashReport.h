#pragma once

#include "vyr/VyrExport.h"

#include <csignal>
#include <cstdint>
#include <ucontext.h>

namespace vyr {
namespace crash {

class SafeWriter;

/// What the crash report needs that cannot be found out safely inside a signal handler:
/// filled when the handler is installed and when the dump folder changes, read by the
/// handler only. Fixed buffers; text that does not fit is cut.
struct VYR_EXPORT CrashSetup
{
    char programPath[1024] = {};
    char programDirectory[1024] = {};
    char programName[256] = {};   ///< file name up to its first "."
    char userName[256] = {};      ///< empty: unknown
    char systemText[512] = {};    ///< distribution and kernel
    char baseFolder[1024] = {};   ///< dump folder, else $TEMP, $TMPDIR, /tmp
    char reporter[1024] = {};     ///< <program directory>/vyrCrash unless a test set another
    int processors = 1;
    long pageSize = 4096;
    long utcOffsetSeconds = 0;    ///< local time = UTC + offset, taken at preparation
    int dumpType = 0;
    /// Where the main thread's stack holds the process's argument and environment block
    /// (the argument and environment strings and the environment's pointer array), its
    /// lowest address; 0 when unknown. The stack dump stops there: the environment holds
    /// whatever secrets the run was given.
    std::uintptr_t argumentsStart = 0;
};

/// The lowest address of the process's argument and environment block: the smallest of
/// /proc/self/stat's arg_start and env_start and of the environment's pointer array when
/// that still lies above the stack pointer of the caller. 0 when none can be read. Not for
/// a signal handler: it reads a file.
VYR_EXPORT std::uintptr_t findArgumentsStart();

/// One fault as the handler saw it.
struct VYR_EXPORT CrashEvent
{
    int signal = 0;
    const siginfo_t *info = nullptr;
    const ucontext_t *context = nullptr; ///< may be null
    std::uint32_t code = 0;
};

/// The sections of "<name>.crashlog", each flushed when written; safe in a signal handler.
VYR_EXPORT void writeExceptionSection(SafeWriter &out, const CrashEvent &event, const CrashSetup &setup);
VYR_EXPORT void writeSystemSection(SafeWriter &out, const CrashSetup &setup);
VYR_EXPORT void writeModulesSection(SafeWriter &out, const CrashSetup &setup);
VYR_EXPORT void writeRegistersSection(SafeWriter &out, const CrashEvent &event);
/// The stack words from the stack pointer up to 0x3000 bytes, the stack's end or the
/// argument and environment block (setup.argumentsStart), whichever comes first.
VYR_EXPORT void writeCallStackSection(SafeWriter &out, const CrashEvent &event, const CrashSetup &setup);
/// "<name>.dmp": signal, fault address, registers, dump type and the symbolised
/// backtrace of the faulting thread.
VYR_EXPORT void writeDump(int fd, const CrashEvent &event, const CrashSetup &setup);

/// "%d/%d/%d %02d:%02d:%02d" (month, day, year, time) of a UTC time in local time; the
/// seconds are rounded down to an even number, as the report's time stamps always were.
VYR_EXPORT void formatReportTime(char *out, unsigned long capacity, long long utcSeconds, long utcOffsetSeconds);

/// Whether a SIGSEGV at this address is the thread running out of stack: the address
/// lies within 64 KiB of the stack pointer.
VYR_EXPORT bool isStackFault(std::uintptr_t faultAddress, std::uintptr_t stackPointer);

/// Instruction and stack pointer of a context (0 when there is none).
VYR_EXPORT std::uintptr_t instructionPointerOf(const ucontext_t *context);
VYR_EXPORT std::uintptr_t stackPointerOf(const ucontext_t *context);

} // namespace crash
} // namespace vyr
