/*
 * Catches fatal signals and uncaught C++ exceptions, writes a report folder and starts a separate
 * reporter before the process dies. Ordinary code runs prepare(), which stores paths, names and
 * system facts as plain text in s_Setup for the signal path to read. A fault goes from
 * onFatalSignal to handleException, which writes dump and log and calls startReporter;
 * onFatalSignal then raises the signal again with its default action. An uncaught exception passes
 * through onTerminate, which leaves a flag and reaches the same path by way of SIGABRT. s_Running
 * and s_Done let one thread report while others wait.
 */
#include "vyr/crash/CrashHandler.h"

#include "vyr/crash/CrashReport.h"
#include "vyr/crash/ExceptionCodes.h"
#include "vyr/crash/ProcessMaps.h"
#include "vyr/crash/SafeText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VYR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VYR_SANITIZED 1
#endif

namespace vyr {

namespace {

using crash::CrashEvent;
using crash::CrashSetup;
using crash::SafeWriter;

// The position in this array is also the position in m_Previous, so the constructor, the
// destructor and the header's array size have to change together with it.
const int FaultSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Written by prepare() and setDumpType() without a lock and read by the signal handler, so changes
// belong in start-up, before other threads can fault.
CrashSetup s_Setup;
QByteArray s_DumpDir;      // as set; empty: the default folder
QByteArray s_ReporterPath; // as set by a test; empty: beside the program
// Goes from 0 to 1 at the first fault and is not reset, so the static buffers below have a single
// user.
std::atomic<int> s_Running{0};
std::atomic<int> s_Done{0};
volatile sig_atomic_t s_CppException = 0;
std::terminate_handler s_NextTerminate = nullptr;

void copyText(char *target, std::size_t capacity, const QByteArray &text)
{
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(text.size()), capacity - 1);
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

QByteArray systemDescription()
{
    QByteArray text = QSysInfo::prettyProductName().toUtf8();
    struct utsname name = {};
    if (uname(&name) == 0)
        text += " (" + QByteArray(name.sysname) + ' ' + QByteArray(name.release) + ' ' + QByteArray(name.version) +
                ", " + QByteArray(name.machine) + ')';
    return text;
}

QByteArray defaultBaseFolder()
{
    for (const char *variable : {"TEMP", "TMPDIR"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("/tmp");
}

// Fills everything the signal handler reads. Runs outside the handler.
void prepare()
{
    char path[1024];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const QByteArray program = length > 0 ? QByteArray(path, int(length)) : QByteArray();
    copyText(s_Setup.programPath, sizeof s_Setup.programPath, program);
    const int slash = program.lastIndexOf('/');
    const QByteArray directory = slash >= 0 ? program.left(slash) : QByteArray(".");
    QByteArray name = slash >= 0 ? program.mid(slash + 1) : program;
    // Cut at the first dot, not the last: "viewer.bin.2" gives "viewer". A name such as ".tool"
    // would become empty and is replaced by "program".
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        name = "program";
    copyText(s_Setup.programDirectory, sizeof s_Setup.programDirectory, directory);
    copyText(s_Setup.programName, sizeof s_Setup.programName, name);

    struct passwd entry = {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        copyText(s_Setup.userName, sizeof s_Setup.userName, QByteArray(found->pw_name));
    copyText(s_Setup.systemText, sizeof s_Setup.systemText, systemDescription());
    copyText(s_Setup.baseFolder, sizeof s_Setup.baseFolder, s_DumpDir.isEmpty() ? defaultBaseFolder() : s_DumpDir);
    copyText(s_Setup.reporter, sizeof s_Setup.reporter,
             s_ReporterPath.isEmpty() ? directory + "/vyrCrash" : s_ReporterPath);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    s_Setup.processors = processors > 0 ? int(processors) : 1;
    const long page = sysconf(_SC_PAGESIZE);
    s_Setup.pageSize = page > 0 ? page : 4096;
    const time_t now = time(nullptr);
    // The offset is taken now because localtime_r may lock and load time zone data, which a signal
    // handler must not do. A later clock change for summer time is not seen until prepare() runs
    // again.
    struct tm local = {};
    if (localtime_r(&now, &local))
        s_Setup.utcOffsetSeconds = local.tm_gmtoff;
    s_Setup.argumentsStart = crash::findArgumentsStart();

    // The first backtrace loads the unwinder; later ones, in the handler, find it loaded.
    void *frames[4];
    backtrace(frames, 4);
    crash::prepareSafeRead();
}

// The braced, upper-case form of a random (version 4) GUID.
void makeGuid(char *out, std::size_t capacity)
{
    unsigned char bytes[16] = {};
    const long got = syscall(SYS_getrandom, bytes, sizeof bytes, 0x0001 /* GRND_NONBLOCK */);
    // Without enough random bytes at hand the time and the process id are mixed instead; mkdir in
    // handleException still refuses a folder name that already exists.
    if (got != static_cast<long>(sizeof bytes)) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                                 (static_cast<unsigned long long>(getpid()) << 40);
        for (unsigned char &b : bytes) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    // Sets the version and variant bits a version 4 GUID needs: 0xAB in byte 6 becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    auto take = [&](int from, int count) {
        unsigned long long v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | bytes[from + i];
        return v;
    };
    const crash::SafeArg args[] = {crash::safeArg(take(0, 4)), crash::safeArg(take(4, 2)), crash::safeArg(take(6, 2)),
                                   crash::safeArg(take(8, 2)), crash::safeArg(take(10, 6))};
    crash::formatSafe(out, capacity, "{%08X-%04X-%04X-%04X-%012X}", args, 5);
}

int createFile(const char *path)
{
    int fd;
    do {
        // O_NOFOLLOW makes the open fail on a symbolic link in the last path component, and
        // O_CLOEXEC keeps the descriptor out of the reporter.
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeDescriptorsFrom3Except(int keep)
{
    // Closes the ranges on both sides of keep: with 7 these are 3 to 6 and 8 upwards. The loops
    // serve kernels without close_range; the second one stops at 65535.
    if (keep > 3 && syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) != 0) {
        for (int fd = 3; fd < keep; ++fd)
            ::close(fd);
    }
    if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0) {
        for (int fd = keep + 1; fd < 65536; ++fd)
            ::close(fd);
    }
}

// Starts the reporter without waiting for it; true when its exec succeeded (the status
// pipe closes on exec and carries errno when it failed).
bool startReporter(const char *folder)
{
    if (s_Setup.reporter[0] == '\0')
        return false;
    static char dirArgument[1100];
    static char nameArgument[300];
    const crash::SafeArg dirArgs[] = {crash::safeArg(folder)};
    crash::formatSafe(dirArgument, sizeof dirArgument, "--dir=%s", dirArgs, 1);
    const crash::SafeArg nameArgs[] = {crash::safeArg(s_Setup.programName)};
    crash::formatSafe(nameArgument, sizeof nameArgument, "--name=%s", nameArgs, 1);
    char *const argv[] = {s_Setup.reporter, dirArgument, nameArgument, nullptr};

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    // _Fork skips the pthread_atfork handlers, which could wait for a lock the faulting thread
    // holds.
    const pid_t pid = _Fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        // exec keeps the signal mask, and the signal being handled is blocked here, so the
        // reporter would otherwise start with it blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        closeDescriptorsFrom3Except(status[1]);
        execv(s_Setup.reporter, argv);
        const int error = errno;
        ssize_t ignored = ::write(status[1], &error, sizeof error);
        (void)ignored;
        // _exit leaves out atexit handlers and stdio flushing, which would act on the copied state
        // of the crashed program.
        _exit(127);
    }
    ::close(status[1]);
    if (pid < 0) {
        ::close(status[0]);
        return false;
    }
    int error = 0;
    ssize_t n;
    do {
        // End of file means exec succeeded, and it can arrive only because the parent closed its
        // own write end above; a failed exec delivers the bytes of errno instead.
        n = ::read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    return n == 0;
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    const int started = CrashHandler::handleException(signal, info, context);
    // Let the default action end the process by this signal.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // Must come before the raise, or the signal would lead back into this function.
    sigaction(signal, &fallback, nullptr);
    if (started) {
        const struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    // The kernel blocks a signal while its handler runs; without this, raise would leave it
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    raise(signal);
    // Reached if the signal did not end the process; SIGSEGV, number 11, then gives exit status
    // 139.
    _exit(128 + signal);
}

void onTerminate()
{
    // Tells an uncaught exception from a direct call of std::terminate. handleException reads the
    // flag when the abort arrives as SIGABRT and passes it to exceptionCodeOf.
    if (std::current_exception())
        s_CppException = 1;
    if (s_NextTerminate)
        s_NextTerminate();
    std::abort();
}

struct AlternateStack
{
    void *base = nullptr;
    std::size_t size = 0;
    ~AlternateStack()
    {
        if (!base)
            return;
        // Switched off before the unmapping, since a signal arriving after it would otherwise be
        // run on memory that is gone.
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, size);
    }
};
thread_local AlternateStack t_AlternateStack;

} // namespace

CrashHandler::CrashHandler()
{
    std::memset(m_Previous, 0, sizeof m_Previous);
    if (!isAvailable())
        return;
    // Setup and alternate stack come before the first sigaction, because a fault can reach the
    // handler from then on.
    prepare();
    prepareThread();
    struct sigaction action = {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 5; ++i)
        sigaction(FaultSignals[i], &action, &m_Previous[i]);
    m_PreviousTerminate = std::set_terminate(&onTerminate);
    // Skipped when onTerminate was already installed, as it would then call itself without end.
    if (m_PreviousTerminate != &onTerminate)
        s_NextTerminate = m_PreviousTerminate;
    m_Installed = true;
}

CrashHandler::~CrashHandler()
{
    if (!m_Installed)
        return;
    for (int i = 0; i < 5; ++i) {
        // An action that other code installed later is left in place; the same holds for the
        // terminate handler below.
        struct sigaction current = {};
        if (sigaction(FaultSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == &onFatalSignal)
            sigaction(FaultSignals[i], &m_Previous[i], nullptr);
    }
    if (std::get_terminate() == &onTerminate)
        std::set_terminate(m_PreviousTerminate);
}

void CrashHandler::setDumpDir(const std::wstring &path)
{
    const QString folder = QString::fromStdWString(path);
    // Made absolute now, so a later change of the working directory does not move the dump folder.
    s_DumpDir = folder.isEmpty() ? QByteArray() : QFile::encodeName(QDir(folder).absolutePath());
    prepare();
}

void CrashHandler::setDumpType(int type)
{
    s_Setup.dumpType = type;
}

void CrashHandler::setReporterProgram(const QString &path)
{
    s_ReporterPath = QFile::encodeName(path);
    prepare();
}

bool CrashHandler::isAvailable()
{
#if defined(VYR_SANITIZED)
    return false;
#else
    return true;
#endif
}

void CrashHandler::prepareThread()
{
    if (!isAvailable())
        return;
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const long page = sysconf(_SC_PAGESIZE);
    long wanted = sysconf(_SC_SIGSTKSZ) * 4;
    if (wanted < 128 * 1024)
        wanted = 128 * 1024;
    // Rounded up to whole pages plus one for the guard: with 4096-byte pages, 131072 gives 32
    // pages and then 135168 bytes. A failing _SC_SIGSTKSZ query makes wanted negative, which the
    // minimum above repairs.
    const std::size_t size = static_cast<std::size_t>((wanted + page - 1) / page * page + page);
    void *base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return;
    mprotect(base, static_cast<std::size_t>(page), PROT_NONE); // guard below the stack
    stack_t stack = {};
    stack.ss_sp = static_cast<char *>(base) + page;
    stack.ss_size = size - static_cast<std::size_t>(page);
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, size);
        return;
    }
    t_AlternateStack.base = base;
    t_AlternateStack.size = size;
}

int CrashHandler::handleException(int signal, siginfo_t *info, void *context)
{
    int idle = 0;
    if (!s_Running.compare_exchange_strong(idle, 1)) {
        crash::writeAll(2, "Exception while SEH running!\n");
        // Another thread is still writing its report: let it finish before this fault
        // ends the process (at most ten seconds).
        for (int i = 0; i < 1000 && s_Done.load() == 0; ++i) {
            const struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return 0;
    }
    struct DoneMark
    {
        // A destructor, so that threads waiting above are released on the early returns as well.
        ~DoneMark() { s_Done.store(1); }
    } done;

    if (s_Setup.baseFolder[0] == '\0') {
        crash::writeAll(2, "TEMP enviroment variable not set.\n");
        return 0;
    }
    static char guid[64];
    static char folder[1100];
    static char path[1400];
    makeGuid(guid, sizeof guid);
    {
        const crash::SafeArg args[] = {crash::safeArg(s_Setup.baseFolder), crash::safeArg(guid)};
        crash::formatSafe(folder, sizeof folder, "%s/%s", args, 2);
    }
    // A fresh folder of our own; an existing one (not ours) is never written into.
    if (mkdir(folder, 0700) != 0) {
        crash::writeAll(2, "Error creating error report\n");
        return 0;
    }

    const ucontext_t *ucontext = static_cast<const ucontext_t *>(context);
    const bool stackFault = signal == SIGSEGV && info &&
                            crash::isStackFault(reinterpret_cast<std::uintptr_t>(info->si_addr),
                                                crash::stackPointerOf(ucontext));
    CrashEvent event;
    event.signal = signal;
    event.info = info;
    event.context = ucontext;
    event.code = crash::exceptionCodeOf(signal, info ? info->si_code : 0, stackFault, s_CppException != 0);

    const crash::SafeArg dumpArgs[] = {crash::safeArg(folder), crash::safeArg(s_Setup.programName)};
    crash::formatSafe(path, sizeof path, "%s/%s.dmp", dumpArgs, 2);
    int fd = createFile(path);
    if (fd < 0) {
        crash::writeAll(2, "Error creating error report\n");
        return 0;
    }
    crash::writeDump(fd, event, s_Setup);
    ::close(fd);

    // The dump is finished before the log is begun, so it remains in the folder if the log cannot
    // be created; the reporter is not started in that case.
    crash::formatSafe(path, sizeof path, "%s/%s.crashlog", dumpArgs, 2);
    fd = createFile(path);
    if (fd < 0) {
        crash::writeAll(2, "Error creating error report\n");
        return 0;
    }
    {
        SafeWriter out(fd);
        crash::writeExceptionSection(out, event, s_Setup);
        crash::writeSystemSection(out, s_Setup);
        crash::writeModulesSection(out, s_Setup);
        crash::writeRegistersSection(out, event);
        crash::writeCallStackSection(out, event, s_Setup);
    }
    ::close(fd);
    return startReporter(folder) ? 1 : 0;
}

} // namespace vyr
