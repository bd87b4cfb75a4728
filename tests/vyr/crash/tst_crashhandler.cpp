// The crash handler: each fault runs in a child process (this program started again with
// "--crash-child"), which installs the handler with a dump folder and a recording
// reporter (a shell script that writes its arguments to a file) and then faults. The
// parent checks how the child ended and what the report holds.

#include "vyr/crash/CrashHandler.h"
#include "vyr/crash/CrashReport.h"
#include "vyr/crash/ExceptionCodes.h"
#include "vyr/crash/SafeText.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Checks the crash handler by what a dead process leaves behind, and its formatting helpers by
// direct calls. A table row names a kind of fault; runChild passes that word to a second copy of
// this program, where main hands it to crashChild and on to runFault. The test then reads the exit
// state, the dump folder and the file the reporter wrote. The words in the tables must match those
// in runFault, since a word it does not know makes the child return 0 and the test see no crash.
// The tests that start a child share one temporary directory, with a sub-folder for each kind so
// that one run means one dump folder.
const char *const ProgramName = "vyr_crash_tst_crashhandler";

// There is no end condition: the calls pile up until the stack is used up. Reading pad after the
// inner call keeps it from being a tail call, which could otherwise reuse one frame for ever, and
// noinline keeps each step a real call.
__attribute__((noinline)) int recurse(int depth)
{
    // Each frame takes at least 512 bytes, so a stack of 8 MiB lasts for at most 16384 calls, long
    // before depth could overflow. Volatile keeps the array from being optimised away.
    volatile char pad[512];
    pad[depth % 512] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[(depth + 7) % 512];
}

// Carries the endless recursion into the command processor's thread, so that the overflow hits a
// stack other than the main thread's.
class RecurseCommand : public qel::main::Command
{
public:
    RecurseCommand() : Command(new qel::main::CommandDescriptor(QStringLiteral("recurses"), QStringLiteral("recurse"))) {}
    // Nothing is printed: the argument is worked out first, and that overflows the stack.
    void execute() override { std::printf("%d\n", recurse(0)); }
};

// Kept out of line, so that the division stays a run-time instruction on two unknown values. On
// x86-64 an integer division by zero raises SIGFPE.
__attribute__((noinline)) int divide(int a, int b)
{
    return a / b;
}

// The faults a child can make.
int runFault(const QByteArray &kind)
{
    if (kind == "nullwrite") {
        // The pointer is volatile as well as what it points to. The compiler therefore cannot
        // assume it knows the null value, and it may not drop the store.
        volatile int *volatile target = nullptr;
        *target = 1;
    } else if (kind == "nullread") {
        // Same trick as for the write; the load must really happen for the report to say "Read
        // from location".
        volatile int *volatile source = nullptr;
        return *source;
    } else if (kind == "divide") {
        // A constant zero would be undefined behaviour the compiler can see and reshape; a
        // volatile one has to be loaded and divided by.
        volatile int zero = 0;
        return divide(7, zero);
    } else if (kind == "illegal") {
        // Becomes an undefined instruction on x86, hence the SIGILL in the table.
        __builtin_trap();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "exception") {
        // Nothing up to main catches this, so std::terminate runs and aborts. The signal is
        // SIGABRT, just as for "abort", yet the table expects 0xe06d7363 here and 0x40000015
        // there: the report has to tell the two apart.
        throw std::runtime_error("not caught anywhere");
    } else if (kind == "stack") {
        return recurse(0);
    } else if (kind == "bus") {
        // Reading a mapped page past the end of its file.
        FILE *file = std::tmpfile();
        // The temporary file is empty. Mapping its first page still works, but no byte of the file
        // backs it, so the read below raises SIGBUS and not SIGSEGV.
        void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fileno(file), 0);
        return *static_cast<volatile char *>(page);
    } else if (kind == "commandstack") {
        // Set before the command is handed over, so that the command thread goes through
        // prepareThread when it starts. An alternate signal stack belongs to a single thread, so
        // what the main thread has does not help this one.
        qel::main::CommandProcessor::setThreadStartHook(&vyr::CrashHandler::prepareThread);
        qel::main::CommandProcessor::getInstance()->processCommand(new RecurseCommand, qel::main::Command::InCommandThread);
        // Keeps the process alive while the other thread faults. Without a fault the child returns
        // 0 after 30 seconds, well inside the 60 seconds runChild waits, and the test fails
        // because nothing crashed.
        QThread::sleep(30);
    } else if (kind == "twice") {
        // A first report by hand, then a real fault: that one is not reported.
        ucontext_t context;
        // Gives the handler a real set of registers to report, as the kernel would pass it with a
        // signal.
        getcontext(&context);
        siginfo_t info = {};
        info.si_signo = SIGSEGV;
        // An ordinary call with the arguments a signal handler gets. The real fault below can only
        // happen because this call comes back, and it then meets a handler that has already run
        // once.
        vyr::CrashHandler::handleException(SIGSEGV, &info, &context);
        volatile int *volatile target = nullptr;
        *target = 2;
    }
    return 0;
}

// --crash-child <kind> <dump folder> <reporter>
int crashChild(int argc, char **argv)
{
    // The five entries are the program, the flag, the kind, the dump folder and the reporter.
    // Returning 2 is a normal exit, which the parent does not take for a crash.
    if (argc < 5)
        return 2;
    // A fault the handler leaves to the system (the second one) must not leave a core file.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Must live until runFault is done: leaving its scope puts the earlier signal actions back, as
    // earlierActionsComeBack checks. The folder and the reporter are set before the fault because
    // nothing can be set up afterwards.
    vyr::CrashHandler handler;
    vyr::CrashHandler::setDumpDir(QString::fromLocal8Bit(argv[3]).toStdWString());
    vyr::CrashHandler::setReporterProgram(QString::fromLocal8Bit(argv[4]));
    // The value is only used if the fault did not happen; the child then ends normally with it.
    return runFault(argv[2]);
}

// A freshly made result says "not crashed", and runChild returns just that after a timeout.
struct ChildResult
{
    bool crashed = false;
    // A signal number only while crashed is true; after a normal end it holds the exit code.
    int signal = 0;
    QByteArray errors;
};

// Does nothing when called. Its address is what counts: earlierActionsComeBack installs it for
// SIGSEGV and looks for it again afterwards.
void noteHandler(int) {}

} // namespace

class TestCrashHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    // The order of the arguments after the flag is the one crashChild reads: argv[2] is the kind,
    // argv[3] the dump folder and argv[4] the reporter. Tests that need a special environment pass
    // their own.
    ChildResult runChild(const QString &kind, const QString &dumps, const QString &reporter,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--crash-child"), kind, dumps, reporter});
        ChildResult result;
        // A child that hangs is killed and waited for, so that no process is left when the
        // QProcess goes away. The untouched result is returned, because otherwise the kill itself
        // would look like a crash.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return result;
        }
        result.crashed = child.exitStatus() == QProcess::CrashExit;
        // On Unix, QProcess gives the number of the signal here when the child was ended by one.
        result.signal = child.exitCode();
        result.errors = child.readAllStandardError();
        return result;
    }

    // Writes a small shell script to stand in for the reporter and returns its path, or an empty
    // string if the file cannot be opened. The counter gives each call a new file name, so a
    // script from an earlier run is never overwritten.
    QString makeReporter(const QString &argumentsFile)
    {
        const QString path = m_Dir.filePath(QStringLiteral("reporter-%1.sh").arg(m_Reporters++));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        // The shell's printf repeats its format for every argument, so two arguments give two
        // lines. The single quotes keep a path with blanks in one piece.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile.toLocal8Bit() + "'\n");
        // Closing writes the text out, and Linux refuses to run a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    int m_Reporters = 0;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no child is started in such a build.
        if (!vyr::CrashHandler::isAvailable())
            QSKIP("Sanitizer build: the sanitizers handle the fault signals, the crash handler is not installed");
    }

    void faultsAreReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        // The code follows the cause and not just the signal: SIGSEGV gives 0xc0000005 for a bad
        // address but 0xc00000fd for a stack overflow.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shortDescription");
        QTest::addColumn<QString>("descriptionLine");
        // Empty where no such line is looked for.
        QTest::addColumn<QString>("accessLine");

        QTest::newRow("null write") << QStringLiteral("nullwrite") << SIGSEGV << QStringLiteral("0xc0000005") << QStringLiteral("an Access Violation")
                                    << QStringLiteral("ExceptionDescription: EXCEPTION_ACCESS_VIOLATION")
                                    << QStringLiteral("Write to location 0000000000000000 caused an access violation.");
        QTest::newRow("null read") << QStringLiteral("nullread") << SIGSEGV << QStringLiteral("0xc0000005") << QStringLiteral("an Access Violation")
                                   << QStringLiteral("ExceptionDescription: EXCEPTION_ACCESS_VIOLATION")
                                   << QStringLiteral("Read from location 0000000000000000 caused an access violation.");
        QTest::newRow("integer divide") << QStringLiteral("divide") << SIGFPE << QStringLiteral("0xc0000094") << QStringLiteral("an Integer Divide by Zero")
                                        << QStringLiteral("ExceptionDescription: EXCEPTION_INT_DIVIDE_BY_ZERO") << QString();
        QTest::newRow("illegal instruction") << QStringLiteral("illegal") << SIGILL << QStringLiteral("0xc000001d") << QStringLiteral("an Illegal Instruction")
                                             << QStringLiteral("ExceptionDescription: EXCEPTION_ILLEGAL_INSTRUCTION") << QString();
        QTest::newRow("abort") << QStringLiteral("abort") << SIGABRT << QStringLiteral("0x40000015") << QStringLiteral("an Unknown exception type")
                               << QStringLiteral("ExceptionDescription: EXCEPTION_UNKNOWN") << QString();
        QTest::newRow("uncaught exception") << QStringLiteral("exception") << SIGABRT << QStringLiteral("0xe06d7363") << QStringLiteral("a Microsoft C++ Exception")
                                            << QStringLiteral("ExceptionDescription: EXCEPTION_UNKNOWN") << QString();
        QTest::newRow("bus error") << QStringLiteral("bus") << SIGBUS << QStringLiteral("0x80000002") << QStringLiteral("a Datatype Misalignment")
                                   << QStringLiteral("ExceptionDescription: EXCEPTION_DATATYPE_MISALIGNMENT") << QString();
        QTest::newRow("stack overflow, main thread")
            << QStringLiteral("stack") << SIGSEGV << QStringLiteral("0xc00000fd") << QStringLiteral("a Stack Overflow")
            << QStringLiteral("ExceptionDescription: EXCEPTION_STACK_OVERFLOW") << QString();
        // Expects the same report as the row before; only the thread whose stack runs out differs.
        QTest::newRow("stack overflow, command thread")
            << QStringLiteral("commandstack") << SIGSEGV << QStringLiteral("0xc00000fd") << QStringLiteral("a Stack Overflow")
            << QStringLiteral("ExceptionDescription: EXCEPTION_STACK_OVERFLOW") << QString();
    }

    void faultsAreReported()
    {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        QFETCH(QString, code);
        QFETCH(QString, shortDescription);
        QFETCH(QString, descriptionLine);
        QFETCH(QString, accessLine);

        const QString dumps = m_Dir.filePath(kind);
        QVERIFY(QDir().mkpath(dumps));
        const QString argumentsFile = m_Dir.filePath(kind + QStringLiteral(".arguments"));
        const ChildResult result = runChild(kind, dumps, makeReporter(argumentsFile));
        // On failure the child's standard error is shown, often the only hint at what went wrong
        // inside it.
        QVERIFY2(result.crashed, result.errors.constData());
        QCOMPARE(result.signal, signal);

        const QStringList folders = QDir(dumps).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        // An upper-case GUID in braces with the version digit 4 and a variant digit from 8 to B,
        // the form of a random one. {0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9} would match.
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"))
                    .match(folders.front())
                    .hasMatch());
        const QString folder = dumps + QLatin1Char('/') + folders.front();
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 QStringList({QString::fromLatin1(ProgramName) + ".crashlog", QString::fromLatin1(ProgramName) + ".dmp"}));

        // Private: the report holds stack memory, paths and the user's name.
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type bits. Comparing the whole mode also catches rights for the
        // group and others.
        QCOMPARE(int(info.st_mode & 0777), 0700);
        const QString logPath = folder + QLatin1Char('/') + ProgramName + ".crashlog";
        QCOMPARE(::stat(QFile::encodeName(logPath).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);

        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromLocal8Bit(logFile.readAll());
        // Starts at -1 so that a heading at the very start, index 0, counts. A missing heading
        // also gives -1 and so can never be greater, which makes one comparison check both
        // presence and order.
        int previous = -1;
        for (const char *heading : {"\n\nExcpetion Infos:\n================\n\n", "\n\nSystem Infos:\n=============\n\n",
                                    "\n\nLoaded Modules Infos:\n=====================\n\n",
                                    "\n\nRegisters:\n==========\n\n", "\n\nCall Stack:\n===========\n\n"}) {
            const int at = log.indexOf(QString::fromLatin1(heading));
            QVERIFY2(at > previous, heading);
            previous = at;
        }
        const QString program = QCoreApplication::applicationFilePath();
        // The summary line pads the code to 16 digits: "0xc0000005" loses its prefix and becomes
        // "00000000c0000005". The ExceptionCode line further down keeps the short form.
        QVERIFY(log.contains(QStringLiteral("%1 caused %2 (0x%3)\nin module ")
                                 .arg(program, shortDescription, code.mid(2).rightJustified(16, QLatin1Char('0')))));
        QVERIFY(log.contains(QStringLiteral("ProcessName: %1\n").arg(program)));
        QVERIFY(log.contains(QStringLiteral("ExceptionCode: %1\n").arg(code)));
        QVERIFY(log.contains(descriptionLine + QLatin1Char('\n')));
        if (!accessLine.isEmpty())
            QVERIFY(log.contains(accessLine));
        QVERIFY(log.contains(QStringLiteral("Executing the 64Bit Version\n")));
        QVERIFY(log.contains(QStringLiteral("Architecture: AMD64\n")));
        QVERIFY(log.contains(QStringLiteral("Module 1\n")));
        QVERIFY(log.contains(program + QLatin1Char('\n'))); // the program among the modules
        QVERIFY(log.contains(QStringLiteral("Bytes at CS:RIP:\n")));
        // One line of the memory dump: an address, four words of 16 digits and then the same bytes
        // as 16 characters.
        QVERIFY(QRegularExpression(QStringLiteral("\n0x[0-9a-f]{16}: ([0-9a-f]{16} ){4}.{16}\n")).match(log).hasMatch());

        QFile dump(folder + QLatin1Char('/') + ProgramName + ".dmp");
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray dumpText = dump.readAll();
        QVERIFY(dumpText.contains("Signal: " + QByteArray::number(signal)));
        QVERIFY(dumpText.contains("Backtrace:\n"));
        QVERIFY2(dumpText.contains(ProgramName), dumpText.constData()); // frames of this program

        // The reporter's two arguments.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(argumentsFile).size() > 0, 10000);
        // Reached once the file has content. The wait is needed because the reporter is a process
        // of its own, so the end of the child does not mean that it has finished writing.
        QFile arguments(argumentsFile);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(arguments.readAll()),
                 QStringLiteral("--dir=%1\n--name=%2\n").arg(folder, QString::fromLatin1(ProgramName)));
    }

    // Crashes a child whose environment holds a marked value, then looks for that value twice: in
    // the log as text and in the stack bytes behind the hex words. Searching the text alone would
    // miss it, since the words show it as digits and the character column breaks it after 16
    // bytes.
    void theEnvironmentStaysOutOfTheLog()
    {
        // A small environment, so that the stack dump of a fault near the top of the main
        // thread's stack would reach it, holding one marked variable.
        const QByteArray marker = "Marked-" + QByteArray::number(QCoreApplication::applicationPid()) + "-a1b2c3d4e5f6";
        // Starts out empty and not as a copy of this process's environment.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SECRET_TOKEN"), QString::fromLatin1(marker));
        const QString dumps = m_Dir.filePath(QStringLiteral("environment"));
        QVERIFY(QDir().mkpath(dumps));
        const ChildResult result = runChild(QStringLiteral("nullwrite"), dumps,
                                            makeReporter(m_Dir.filePath(QStringLiteral("environment.arguments"))), environment);
        QVERIFY2(result.crashed, result.errors.constData());
        const QStringList folders = QDir(dumps).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QFile logFile(dumps + QLatin1Char('/') + folders.front() + QLatin1Char('/') + ProgramName + ".crashlog");
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        // The dumped bytes as they lay in memory, rebuilt from the words of every line.
        QByteArray stack;
        // Captures only the run of hex words after the address; the character column at the end of
        // the line stays out.
        const QRegularExpression line(QStringLiteral("^0x[0-9a-f]{16}: ((?:[0-9a-f]{16} )+)"), QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromLatin1(log)); match.hasNext();) {
            for (const QString &word : match.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const quint32 value = word.toUInt(nullptr, 16);
                // A word is printed 16 digits wide but carries four bytes, so four words make the
                // 16 bytes of a line. Taking the lowest byte first undoes the little-endian order:
                // 64636261 gives 61 62 63 64, which is "abcd".
                for (int b = 0; b < 4; ++b)
                    stack.append(char(value >> (8 * b)));
            }
        }
        // Without this, a changed dump format that the pattern no longer matches would leave stack
        // empty and the search below would pass on nothing.
        QVERIFY(stack.size() >= 64);
        // (The name may be left on the stack by whatever looked the environment up; the
        // value never is.)
        QVERIFY2(!stack.contains(marker.left(12)), stack.constData());
        // Twelve characters, "Marked-" and the five after it, also find a value that was cut
        // short.
        QVERIFY(!log.contains(marker.left(12)));
    }

    // The single dump folder comes from the call runFault makes by hand. The real fault after it
    // leaves a message on standard error, and the child still ends by SIGSEGV.
    void aSecondFaultIsNotReported()
    {
        const QString dumps = m_Dir.filePath(QStringLiteral("twice"));
        QVERIFY(QDir().mkpath(dumps));
        const QString argumentsFile = m_Dir.filePath(QStringLiteral("twice.arguments"));
        const ChildResult result = runChild(QStringLiteral("twice"), dumps, makeReporter(argumentsFile));
        QVERIFY(result.crashed);
        QCOMPARE(result.signal, SIGSEGV);
        QVERIFY2(result.errors.contains("Exception while SEH running!"), result.errors.constData());
        QCOMPARE(QDir(dumps).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    // Runs in the test process itself, without a child. SIGSEGV gets a handler of its own and
    // SIGBUS the default, so both sorts of earlier action are covered. The actions found at the
    // start are kept in saved, SIGSEGV first, and put back at the end.
    void earlierActionsComeBack()
    {
        struct sigaction mine = {};
        mine.sa_handler = &noteHandler;
        sigemptyset(&mine.sa_mask);
        struct sigaction saved[2] = {};
        QCOMPARE(sigaction(SIGSEGV, &mine, &saved[0]), 0);
        struct sigaction defaults = {};
        defaults.sa_handler = SIG_DFL;
        QCOMPARE(sigaction(SIGBUS, &defaults, &saved[1]), 0);
        {
            // The inner block ends the handler's life before the checks that follow it.
            vyr::CrashHandler handler;
            struct sigaction now = {};
            sigaction(SIGSEGV, nullptr, &now);
            QVERIFY(now.sa_handler != &noteHandler);
            // After a stack overflow there is no room left on the normal stack, so the handler can
            // only run on an alternate one, and this flag asks for it.
            QVERIFY(now.sa_flags & SA_ONSTACK);
        }
        struct sigaction after = {};
        sigaction(SIGSEGV, nullptr, &after);
        QVERIFY(after.sa_handler == &noteHandler);
        // Also an action that was the default comes back: no handler outlives its code.
        sigaction(SIGBUS, nullptr, &after);
        QVERIFY(after.sa_handler == SIG_DFL);
        sigaction(SIGSEGV, &saved[0], nullptr);
        sigaction(SIGBUS, &saved[1], nullptr);
    }

    void safeFormatting_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QString>("expected");
        // No length modifier is given, yet all 64 bits are printed; the standard printf would take
        // an unsigned int for this format.
        QTest::newRow("16 hex digits, 64 bits") << QStringLiteral("%016x") << qulonglong(0xFFFFFFFFFFFFFFFFull) << QStringLiteral("ffffffffffffffff");
        QTest::newRow("32 bits zero-extended") << QStringLiteral("%016x") << qulonglong(0xC0000005u) << QStringLiteral("00000000c0000005");
        QTest::newRow("alternate form") << QStringLiteral("%#x") << qulonglong(0xC0000005u) << QStringLiteral("0xc0000005");
        QTest::newRow("left in a field") << QStringLiteral("[%-10d]") << qulonglong(1234) << QStringLiteral("[1234      ]");
        // The test passes one argument. The second conversion finds none and is written out as
        // "%d", without its width, and no memory past the array is read.
        QTest::newRow("two digits") << QStringLiteral("%02d:%02d") << qulonglong(5) << QStringLiteral("05:%d");
        QTest::newRow("percent") << QStringLiteral("%d%%") << qulonglong(42) << QStringLiteral("42%");
        QTest::newRow("upper case") << QStringLiteral("%08X") << qulonglong(0xabcdef) << QStringLiteral("00ABCDEF");
    }

    void safeFormatting()
    {
        QFETCH(QString, format);
        QFETCH(qulonglong, value);
        QFETCH(QString, expected);
        char out[64];
        const vyr::crash::SafeArg args[] = {vyr::crash::safeArg(static_cast<unsigned long long>(value))};
        vyr::crash::formatSafe(out, sizeof out, format.toLatin1().constData(), args, 1);
        QCOMPARE(QString::fromLatin1(out), expected);
    }

    // A buffer of 8 holds 7 characters and the closing zero. The result is the number of
    // characters written, unlike snprintf, which would return the full length of 20.
    void safeFormattingCutsLongText()
    {
        char out[8];
        const vyr::crash::SafeArg args[] = {vyr::crash::safeArg("a long piece of text")};
        QCOMPARE(vyr::crash::formatSafe(out, sizeof out, "%s", args, 1), std::size_t(7));
        // Building the QByteArray reads up to the zero, so this also checks that the cut text is
        // terminated.
        QCOMPARE(QByteArray(out), QByteArray("a long "));
    }

    void reportTimes()
    {
        char out[64];
        // 2024-02-29 13:45:59 UTC, shown one hour later: seconds rounded down to even.
        vyr::crash::formatReportTime(out, sizeof out, 1709214359LL, 3600);
        // 13:45:59 plus 3600 seconds is 14:45:59, and the odd second drops to 58. The month and
        // the day have no leading zeros.
        QCOMPARE(QByteArray(out), QByteArray("2/29/2024 14:45:58"));
        vyr::crash::formatReportTime(out, sizeof out, 0, -3600);
        // Time 0 minus one hour is negative and must land in the previous day and year, so the
        // split into days has to round down and not towards zero.
        QCOMPARE(QByteArray(out), QByteArray("12/31/1969 23:00:00"));
    }
};

int main(int argc, char **argv)
{
    // Tested before Qt Test sees the arguments, as it would not know this option. A child must
    // never get as far as qExec, or it would start children of its own.
    if (argc > 1 && std::strcmp(argv[1], "--crash-child") == 0) {
        QCoreApplication application(argc, argv);
        return crashChild(argc, argv);
    }
    QCoreApplication application(argc, argv);
    TestCrashHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
