/*
 * Writes the contents of a crash report from inside a signal handler: the text sections of the log
 * and the separate dump. The section writers take the fault as a CrashEvent and the facts prepared
 * earlier as a CrashSetup, gather the rest from /proc and from memory through safeRead, and flush
 * their SafeWriter when done. They share static scratch objects such as s_Maps, s_Entry and
 * s_FileBuffer, so they must run one after another. findArgumentsStart stands apart: it uses stdio
 * and has to be called while the program is healthy.
 */
#include "vyr/crash/CrashReport.h"

#include "vyr/crash/ExceptionCodes.h"
#include "vyr/crash/ProcessMaps.h"
#include "vyr/crash/SafeText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vyr {
namespace crash {

namespace {

// Scratch of the report writers: static, since a signal stack is small and the report is
// written once per process.
ProcessMaps s_Maps;
// Overwritten by each find() or next() that gets it; a pointer into its path is good just until
// the next such call.
MapEntry s_Entry;
MapEntry s_Current;
char s_FileBuffer[8192];
const std::size_t MaxModules = 4096;
std::uint64_t s_ModuleHashes[MaxModules];

// Lets the module list remember 8 bytes instead of a whole path; equal hashes count as the same
// module.
std::uint64_t pathHash(const char *path)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (; *path; ++path)
        hash = (hash ^ static_cast<unsigned char>(*path)) * 1099511628211ULL;
    return hash;
}

int openRead(const char *path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads at most capacity - 1 bytes of a small file into out, terminated; the length, or
// -1 when it cannot be read.
long readSmallFile(const char *path, char *out, std::size_t capacity)
{
    const int fd = openRead(path);
    if (fd < 0)
        return -1;
    std::size_t used = 0;
    // Loops since a read may return less than asked for. A read error ends the loop and keeps what
    // came before it, and out is then terminated, so callers test for a length above 0.
    while (used + 1 < capacity) {
        const ssize_t n = ::read(fd, out + used, capacity - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out[used] = '\0';
    return static_cast<long>(used);
}

// The number after "key:" in /proc/meminfo-like text (in kB there), or 0.
unsigned long long fieldValue(const char *text, const char *key)
{
    const std::size_t keyLength = std::strlen(key);
    for (const char *line = text; line && *line;) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char *p = line + keyLength + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            unsigned long long value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + static_cast<unsigned long long>(*p++ - '0');
            return value;
        }
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return 0;
}

unsigned long long megabytesRoundedUp(unsigned long long bytes)
{
    // Adding one less than a megabyte rounds up: 1 byte gives 1, 1048576 gives 1, 1048577 gives 2
    // and 0 stays 0.
    return (bytes + 0xFFFFFULL) >> 20;
}

greg_t reg(const CrashEvent &event, int index)
{
    // A missing context reads as 0 in every register, which the callers print or treat as unknown.
    return event.context ? event.context->uc_mcontext.gregs[index] : 0;
}

unsigned long long segCs(const CrashEvent &event)
{
    // One 64-bit slot holds four 16-bit selectors, with CS lowest and SS highest:
    // 0x002b000000000033 gives 0x33 here and 0x2b in segSs.
    return static_cast<unsigned long long>(reg(event, REG_CSGSFS)) & 0xFFFFULL;
}

unsigned long long segSs(const CrashEvent &event)
{
    return (static_cast<unsigned long long>(reg(event, REG_CSGSFS)) >> 48) & 0xFFFFULL;
}

} // namespace

std::uintptr_t instructionPointerOf(const ucontext_t *context)
{
    return context ? static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]) : 0;
}

std::uintptr_t stackPointerOf(const ucontext_t *context)
{
    return context ? static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
}

bool isStackFault(std::uintptr_t faultAddress, std::uintptr_t stackPointer)
{
    // The fault may lie 64 KiB to either side of the stack pointer, as a large frame can touch
    // memory well below it. With the pointer at 0x7f0000100000, address 0x7f00000ff000 is 4 KiB
    // below and counts; a null access does not.
    const std::uintptr_t reach = 64 * 1024;
    if (stackPointer == 0)
        return false;
    return faultAddress + reach >= stackPointer && faultAddress <= stackPointer + reach;
}

void formatReportTime(char *out, unsigned long capacity, long long utcSeconds, long utcOffsetSeconds)
{
    long long local = utcSeconds + utcOffsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    // C++ division rounds towards zero, so a time before 1970 is moved back by a day: -1 gives day
    // -1 and second 86399.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Counts from 1 March of year 0, in eras of 400 years or 146097 days, so that a leap day comes
    // last in its year. For day 0, 1970-01-01, days is 719468, era 4 and dayOfEra 135080; this
    // gives yearOfEra 369, dayOfYear 306, monthIndex 10 and day 1. Month 10 - 9 = 1 then moves the
    // year from 1969 to 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long year = yearOfEra + era * 400;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    if (month <= 2)
        ++year;
    // Seconds are rounded down to an even number, so 59 is shown as 58.
    const SafeArg args[] = {safeArg(month), safeArg(day), safeArg(year), safeArg(seconds / 3600),
                            safeArg(seconds % 3600 / 60), safeArg(seconds % 60 / 2 * 2)};
    formatSafe(out, capacity, "%d/%d/%d %02d:%02d:%02d", args, 6);
}

void writeExceptionSection(SafeWriter &out, const CrashEvent &event, const CrashSetup &setup)
{
    const std::uintptr_t ip = instructionPointerOf(event.context);
    // module may point into s_Entry.path, so s_Maps must not be searched again before the last
    // line that prints it.
    const char *module = "UNKNOWN";
    if (ip != 0 && s_Maps.find(ip, s_Entry) && s_Entry.path[0] != '\0')
        module = s_Entry.path;
    out.print("\n\nExcpetion Infos:\n================\n\n");
    out.print("%s caused %s (0x%016x)\nin module %s at %016x:%016x.\n", setup.programPath,
              exceptionShortDescription(event.code), static_cast<unsigned long long>(event.code), module,
              segCs(event), static_cast<unsigned long long>(ip));
    if (event.code == ExceptionCode::AccessViolation && event.info) {
        // Bit 1 of the x86 page-fault error code is set for a write: code 6 is a write, code 4 a
        // read.
        const bool write = (static_cast<unsigned long long>(reg(event, REG_ERR)) & 2ULL) != 0;
        out.print(write ? "Write to " : "Read from ");
        out.print("location %016x caused an access violation.\n", event.info->si_addr);
    }
    out.print("\n");
    out.print("ProcessName: %s\n", setup.programPath);
    out.print("ExceptionCode: %#x\n", static_cast<unsigned long long>(event.code));
    out.print(exceptionDescriptionLine(event.code));
    out.print("ExceptionAddress: %#x\n", static_cast<unsigned long long>(ip));
    out.print("CrashedModule: %s\n", module);
    out.flush();
}

void writeSystemSection(SafeWriter &out, const CrashSetup &setup)
{
    char when[64];
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    formatReportTime(when, sizeof when, now.tv_sec, setup.utcOffsetSeconds);
    out.print("\n\nSystem Infos:\n=============\n\n");
    out.print("Error occurred at %s.\n", when);
    out.print("%s, run by %s.\n", setup.programPath[0] ? setup.programPath : "UNKOWN",
              setup.userName[0] ? setup.userName : "UNKOWN");
    out.print("Executing the 64Bit Version\n");
    out.print("Operating System: %s\n", setup.systemText);
    // Processor type 8664 and architecture 9 are the AMD64 values of the report's tables.
    out.print("%d processor(s), type %d.\n", setup.processors, 8664);
    out.print("Architecture: AMD64\n");

    unsigned long long total = 0, available = 0, swapTotal = 0, swapFree = 0, processSize = 0;
    if (readSmallFile("/proc/meminfo", s_FileBuffer, sizeof s_FileBuffer) > 0) {
        // The file counts in kB. Values are taken out at once, because the next read reuses
        // s_FileBuffer; without the file they stay 0.
        total = fieldValue(s_FileBuffer, "MemTotal") * 1024;
        available = fieldValue(s_FileBuffer, "MemAvailable") * 1024;
        swapTotal = fieldValue(s_FileBuffer, "SwapTotal") * 1024;
        swapFree = fieldValue(s_FileBuffer, "SwapFree") * 1024;
    }
    if (readSmallFile("/proc/self/statm", s_FileBuffer, sizeof s_FileBuffer) > 0) {
        // The first number of statm is the program's virtual size in pages: 2500 pages of 4096
        // bytes make 10240000 bytes.
        for (const char *p = s_FileBuffer; *p >= '0' && *p <= '9'; ++p)
            processSize = processSize * 10 + static_cast<unsigned long long>(*p - '0');
        processSize *= static_cast<unsigned long long>(setup.pageSize);
    }
    // The user part of the x86-64 address space (47 bits).
    const unsigned long long addressSpace = 1ULL << 47;
    // Guards against dividing by 0 when meminfo could not be read. With 16 GB in total and 4 GB
    // available the load is 75.
    const unsigned long long load = total ? (total - available) * 100 / total : 0;
    out.print("\n%d%% memory in use.\n", load);
    out.print("%d MBytes physical memory.\n", megabytesRoundedUp(total));
    out.print("%d MBytes physical memory free.\n", megabytesRoundedUp(available));
    out.print("%d MBytes paging file.\n", megabytesRoundedUp(swapTotal));
    out.print("%d MBytes paging file free.\n", megabytesRoundedUp(swapFree));
    out.print("%d MBytes user address space.\n", megabytesRoundedUp(addressSpace));
    out.print("%d MBytes user address space free.\n",
              megabytesRoundedUp(processSize < addressSpace ? addressSpace - processSize : 0));
    out.flush();
}

namespace {

void writeModule(SafeWriter &out, const MapEntry &module, int number, const CrashSetup &setup)
{
    unsigned long long fileSize = 0;
    char fileTime[64] = "";
    unsigned long long timeStamp = 0;
    const int fd = openRead(module.path);
    if (fd >= 0) {
        struct stat info = {};
        if (fstat(fd, &info) == 0) {
            fileSize = static_cast<unsigned long long>(info.st_size);
            timeStamp = static_cast<unsigned long long>(info.st_mtime);
            formatReportTime(fileTime, sizeof fileTime, info.st_mtime, setup.utcOffsetSeconds);
        }
        ::close(fd);
    }
    out.print("Module %d\n", number);
    out.print("%s\n", module.path);
    out.print("Image Base: 0x%016x  Image Size: 0x%016x\n", static_cast<unsigned long long>(module.start),
              static_cast<unsigned long long>(module.end - module.start));
    // ELF images carry no header checksum; the time stamp is the file's modification.
    out.print("Checksum:   0x%016x  Time Stamp: 0x%016x\n", 0ULL, timeStamp);
    out.print("File Size:  %-10d  File Time:  %s\n", fileSize, fileTime);
    out.print("Version Information:\n");
    out.print("\n");
}

// Keeps mapped data files, such as fonts or caches, out of the module list; a file shorter than
// four bytes fails too.
bool isElfImage(const char *path)
{
    const int fd = openRead(path);
    if (fd < 0)
        return false;
    char magic[4] = {};
    ssize_t n;
    do {
        n = ::read(fd, magic, sizeof magic);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

} // namespace

void writeModulesSection(SafeWriter &out, const CrashSetup &setup)
{
    out.print("\n\nLoaded Modules Infos:\n=====================\n\n");
    if (!s_Maps.open()) {
        out.print("Couldn't find function: EnumProcessModules\n");
        out.flush();
        return;
    }
    std::size_t modules = 0;
    int number = 1;
    bool open = false;
    // Closes the current run of mappings and prints it as one module, unless its path was seen
    // before. The hash is stored before the ELF test, so a data file mapped in several places is
    // opened just once. When the table is full, further modules are left out.
    auto finish = [&] {
        if (!open)
            return;
        open = false;
        const std::uint64_t hash = pathHash(s_Current.path);
        for (std::size_t i = 0; i < modules; ++i) {
            if (s_ModuleHashes[i] == hash)
                return;
        }
        if (modules >= MaxModules)
            return;
        s_ModuleHashes[modules++] = hash;
        if (!isElfImage(s_Current.path))
            return;
        writeModule(out, s_Current, number++, setup);
    };
    while (s_Maps.next(s_Entry)) {
        // An image is mapped in several pieces with the same path: 0x1000-0x2000 followed by
        // 0x2000-0x5000 becomes base 0x1000 and size 0x4000. An entry with another path, even an
        // empty one, ends the run.
        if (open && std::strcmp(s_Entry.path, s_Current.path) == 0) {
            if (s_Entry.end > s_Current.end)
                s_Current.end = s_Entry.end;
            continue;
        }
        finish();
        // An image starts with a mapping of file offset 0; plain anonymous memory and entries such
        // as [heap] have no path beginning with a slash.
        if (s_Entry.path[0] == '/' && s_Entry.offset == 0) {
            s_Current = s_Entry;
            open = true;
        }
    }
    finish();
    s_Maps.close();
    out.flush();
}

void writeRegistersSection(SafeWriter &out, const CrashEvent &event)
{
    auto u = [&](int index) { return static_cast<unsigned long long>(reg(event, index)); };
    out.print("\n\nRegisters:\n==========\n\n");
    out.print("RDI:    0x%016x  RSI: 0x%016x  RAX:   0x%016x\n", u(REG_RDI), u(REG_RSI), u(REG_RAX));
    out.print("RBX:    0x%016x  RCX: 0x%016x  RDX:   0x%016x\n", u(REG_RBX), u(REG_RCX), u(REG_RDX));
    out.print("RIP:    0x%016x  RBP: 0x%016x  SegCs: 0x%016x\n", u(REG_RIP), u(REG_RBP), segCs(event));
    out.print("EFlags: 0x%016x  RSP: 0x%016x  SegSs: 0x%016x\n", u(REG_EFL), u(REG_RSP), segSs(event));
    out.print("Bytes at CS:RIP:\n");
    const char *ip = reinterpret_cast<const char *>(instructionPointerOf(event.context));
    for (int i = 0; i < 32; ++i) {
        unsigned char byte = 0;
        if (ip && safeRead(ip + i, &byte, 1))
            out.print("%02x ", static_cast<unsigned>(byte));
        else
            out.print("?? ");
    }
    out.flush();
}

std::uintptr_t findArgumentsStart()
{
    // The lowest known address of the argument and environment block, or 0 if none was found; with
    // 0, writeCallStackSection has no such limit to apply.
    std::uintptr_t lowest = 0;
    const auto take = [&lowest](std::uintptr_t address) {
        if (address != 0 && (lowest == 0 || address < lowest))
            lowest = address;
    };
    // Fields 48 (arg_start) and 50 (env_start), counted after the command name, which
    // ends at the last ")" and may hold blanks of its own.
    if (FILE *stat = std::fopen("/proc/self/stat", "r")) {
        char text[4096];
        const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        text[length] = '\0';
        const char *at = std::strrchr(text, ')');
        // at starts on the bracket that ends field 2, and each pass steps to the start of field +
        // 1; so the pass with field 47 reads arg_start and the one with 49 env_start.
        for (int field = 2; at && *at; ++field) {
            while (*at && *at != ' ')
                ++at;
            while (*at == ' ')
                ++at;
            if (!*at)
                break;
            if (field + 1 == 48 || field + 1 == 50)
                take(static_cast<std::uintptr_t>(std::strtoull(at, nullptr, 10)));
        }
    }
    // The pointer array lies below the strings while it was not moved to the heap (which
    // the first setenv of a new variable does): only an array above this frame counts.
    const int here = 0;
    const auto array = reinterpret_cast<std::uintptr_t>(environ);
    if (array > reinterpret_cast<std::uintptr_t>(&here) &&
        (lowest == 0 || (array < lowest && lowest - array < 16 * 1024 * 1024)))
        take(array);
    return lowest;
}

void writeCallStackSection(SafeWriter &out, const CrashEvent &event, const CrashSetup &setup)
{
    out.print("\n\nCall Stack:\n===========\n\n");
    std::uintptr_t sp = stackPointerOf(event.context);
    // limit equal to sp means nothing is dumped; it stays so when no readable mapping lies at or
    // just above the stack pointer.
    std::uintptr_t limit = sp;
    if (sp != 0 && s_Maps.find(sp, s_Entry) && s_Entry.readable) {
        limit = s_Entry.end;
    } else if (sp != 0 && s_Maps.open()) {
        // A stack overflow can leave the stack pointer below the stack's mapping or in its
        // guard page: show the stack from where it is readable, just above.
        while (s_Maps.next(s_Entry)) {
            if (s_Entry.start > sp && s_Entry.start - sp <= 64 * 1024 && s_Entry.readable) {
                sp = s_Entry.start;
                limit = s_Entry.end;
                break;
            }
        }
        s_Maps.close();
    }
    // At most 12 KiB are shown, which is 768 lines of 16 bytes.
    if (limit - sp > 0x3000)
        limit = sp + 0x3000;
    // The main thread's stack ends in the argument and environment block: never dumped.
    if (setup.argumentsStart > sp && setup.argumentsStart < limit)
        limit = setup.argumentsStart;
    const char *filler = "                 ";
    for (std::uintptr_t address = sp; address + 4 <= limit;) {
        // The last line may be short: with 8 bytes left, words is 2 and two fillers keep the text
        // column in place. A rest below 4 bytes is not shown.
        std::size_t words = (limit - address) / 4;
        if (words > 4)
            words = 4;
        std::uint32_t line[4] = {};
        if (!safeRead(reinterpret_cast<const void *>(address), line, words * 4)) {
            out.print("Exception encountered during stack dump.\n");
            out.flush();
            return;
        }
        out.print("0x%016x: ", static_cast<unsigned long long>(address));
        for (std::size_t i = 0; i < 4; ++i) {
            if (i < words)
                out.print("%016x ", static_cast<unsigned long long>(line[i]));
            else
                out.print(filler);
        }
        for (std::size_t i = 0; i < words; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Takes the lowest byte first, the order in memory on x86-64: the word 0x44434241
                // is shown as ABCD.
                const unsigned char c = static_cast<unsigned char>(line[i] >> (8 * b));
                out.print("%c", static_cast<char>(c >= 0x20 && c <= 0x7E ? c : '.'));
            }
        }
        out.print("\n");
        address += words * 4;
    }
    out.print("\n");
    out.flush();
}

void writeDump(int fd, const CrashEvent &event, const CrashSetup &setup)
{
    SafeWriter out(fd);
    const char *name = "unknown";
    switch (event.signal) {
    case SIGSEGV: name = "SIGSEGV"; break;
    case SIGBUS: name = "SIGBUS"; break;
    case SIGFPE: name = "SIGFPE"; break;
    case SIGILL: name = "SIGILL"; break;
    case SIGABRT: name = "SIGABRT"; break;
    default: break;
    }
    out.print("Crash dump of %s\n\n", setup.programPath);
    out.print("Signal: %d (%s), code %d\n", event.signal, name, event.info ? event.info->si_code : 0);
    out.print("Exception code: 0x%08x\n", static_cast<unsigned long long>(event.code));
    out.print("Fault address: 0x%016x\n", event.info ? event.info->si_addr : nullptr);
    out.print("Dump type: %d\n\nRegisters:\n", setup.dumpType);
    static const struct { int index; const char *name; } Registers[] = {
        {REG_RAX, "RAX"}, {REG_RBX, "RBX"}, {REG_RCX, "RCX"}, {REG_RDX, "RDX"}, {REG_RSI, "RSI"},
        {REG_RDI, "RDI"}, {REG_RBP, "RBP"}, {REG_RSP, "RSP"}, {REG_R8, "R8"},   {REG_R9, "R9"},
        {REG_R10, "R10"}, {REG_R11, "R11"}, {REG_R12, "R12"}, {REG_R13, "R13"}, {REG_R14, "R14"},
        {REG_R15, "R15"}, {REG_RIP, "RIP"}, {REG_EFL, "EFL"}, {REG_ERR, "ERR"}, {REG_TRAPNO, "TRAPNO"}};
    for (const auto &r : Registers)
        out.print("%-6s 0x%016x\n", r.name, static_cast<unsigned long long>(reg(event, r.index)));
    out.print("\nBacktrace:\n");
    // The text must leave the buffer here, as backtrace_symbols_fd writes straight to fd and would
    // otherwise come before it. It also keeps the registers on file if the unwinding faults.
    out.flush();
    // glibc's unwinder was loaded when the handler was installed, so this neither loads a
    // library nor allocates here; the frames run through the signal frame into the fault.
    void *frames[64];
    const int count = backtrace(frames, 64);
    // Writes to fd directly, while backtrace_symbols would call malloc, whose lock the faulting
    // thread may hold.
    backtrace_symbols_fd(frames, count, fd);
}

} // namespace crash
} // namespace vyr
