#pragma once

// Peer "qel" programs for benchmarks that share work over loopback: finding the program,
// picking idle cores, confining a process to one core, starting a listening peer with
// settings of its own and ending it whatever way the benchmark ends.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cerrno>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

/// The "qel" program: in $QEL_BIN_DIR when set, else in the build folder's bin/ beside the
/// benchmark's own bench/. Empty when it is not there.
inline QString qelProgram()
{
    const QString dir = qEnvironmentVariableIsSet("QEL_BIN_DIR")
                            ? qEnvironmentVariable("QEL_BIN_DIR")
                            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"));
    const QString program = QDir::cleanPath(QDir(dir).filePath(QStringLiteral("qel")));
    return QFileInfo(program).isExecutable() ? program : QString();
}

/// A TCP port nothing listens on now.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any);
    return probe.serverPort();
}

/// The CPUs this process may run on.
inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

/// Busy and total ticks of every CPU from /proc/stat, indexed by CPU number.
inline std::vector<std::pair<unsigned long long, unsigned long long>> cpuTicks()
{
    std::vector<std::pair<unsigned long long, unsigned long long>> ticks;
    std::ifstream file("/proc/stat");
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream in(line.substr(3));
        std::size_t cpu = 0;
        unsigned long long value = 0, total = 0, idle = 0;
        in >> cpu;
        for (int field = 0; in >> value; ++field) {
            total += value;
            if (field == 3 || field == 4) // idle, iowait
                idle += value;
        }
        if (ticks.size() <= cpu)
            ticks.resize(cpu + 1);
        ticks[cpu] = {total - idle, total};
    }
    return ticks;
}

/// count allowed CPUs, the least busy over the next second first; $QEL_BENCH_CORES
/// ("2,5,6") chooses them instead. Fewer when fewer are allowed.
inline std::vector<int> idleCpus(std::size_t count)
{
    const std::vector<int> allowed = allowedCpus();
    std::vector<int> chosen;
    if (qEnvironmentVariableIsSet("QEL_BENCH_CORES")) {
        for (const QString &part : qEnvironmentVariable("QEL_BENCH_CORES").split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (std::find(allowed.begin(), allowed.end(), part.toInt()) != allowed.end())
                chosen.push_back(part.toInt());
        chosen.resize(std::min(chosen.size(), count));
        return chosen;
    }
    const auto before = cpuTicks();
    QThread::msleep(1000);
    const auto after = cpuTicks();
    std::vector<std::pair<double, int>> busy;
    for (int cpu : allowed) {
        if (std::size_t(cpu) >= before.size() || std::size_t(cpu) >= after.size())
            continue;
        const double total = double(after[cpu].second - before[cpu].second);
        busy.emplace_back(total > 0 ? double(after[cpu].first - before[cpu].first) / total : 1.0, cpu);
    }
    std::sort(busy.begin(), busy.end());
    for (std::size_t i = 0; i < busy.size() && chosen.size() < count; ++i)
        chosen.push_back(busy[i].second);
    return chosen;
}

/// The scheduling priority the benchmark and its peers ask for (a nice value): above other
/// work on the machine, so that passing jobs move to other cores rather than share theirs.
/// Only a privileged user gets it; others run at their own.
constexpr int FavouredNice = -10;

/// Confines every thread of this process, and the threads they start later, to the CPU, and
/// asks for FavouredNice; true when every thread is confined.
inline bool pinProcess(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    bool all = true;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        all = sched_setaffinity(pid_t(task.toInt()), sizeof(set), &set) == 0 && all;
        ::setpriority(PRIO_PROCESS, id_t(task.toInt()), FavouredNice);
    }
    return all;
}

/// Whether this thread runs at FavouredNice.
inline bool favoured()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0) == FavouredNice && errno == 0;
}

/// A listening "qel" without a script, offscreen, with settings of its own (listening on a
/// free port, no discovery, no update check) and its output in a file; confined to one CPU
/// when one is given. It is killed when this object goes and, should the benchmark die
/// first, by the system (parent-death signal).
class PeerProgram : public QProcess
{
public:
    PeerProgram(const QString &program, const QString &dir, const QString &name, int cpu)
        : m_Cpu(cpu), m_Parent(::getpid()), m_Port(freePort()),
          m_Log(QDir(dir).filePath(name + QStringLiteral(".log")))
    {
        const QString settingsFile = QDir(dir).filePath(name + QStringLiteral(".ini"));
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("settings/indentationlistenenabled"), true);
            settings.setValue(QStringLiteral("settings/indentationlisteningport"), m_Port);
            settings.setValue(QStringLiteral("settings/indentationclients"), QStringList());
            settings.setValue(QStringLiteral("settings/indentationbonjourdiscovery"), false);
            settings.setValue(QStringLiteral("settings/updatecheck"), false);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), settingsFile);
        environment.insert(QStringLiteral("AVAHI_COMPAT_NOWARN"), QStringLiteral("1"));
        setProcessEnvironment(environment);
        setWorkingDirectory(dir);
        // A file, not a pipe: nobody reads a pipe while the benchmark's run blocks.
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(m_Log);
        start(program, QStringList());
    }
    ~PeerProgram() override { stop(); }

    /// Waits (at most msecs) until the peer accepts connections on its port.
    bool waitUntilListening(int msecs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        waitForStarted(msecs);
        while (state() == QProcess::Running && clock.elapsed() < msecs) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_Port);
            if (probe.waitForConnected(1000)) {
                probe.abort();
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    void stop()
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForFinished(30000);
    }
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(m_Port); }
    int cpu() const { return m_Cpu; }
    /// What the peer printed so far.
    QString output() const
    {
        QFile file(m_Log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

protected:
    // In the child, before the program starts: async-signal-safe calls only.
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != m_Parent) // the benchmark died before the signal was armed
            ::_exit(1);
        if (m_Cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(m_Cpu, &set);
            ::sched_setaffinity(0, sizeof(set), &set);
        }
        ::setpriority(PRIO_PROCESS, 0, FavouredNice);
    }

private:
    int m_Cpu;
    pid_t m_Parent;
    quint16 m_Port;
    QString m_Log;
};

} // namespace bench
