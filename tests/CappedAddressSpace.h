#pragma once

#include <QFile>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

/// Runs check in a forked child whose address space is capped at what the process maps
/// now plus room bytes, so that a reservation sized by hostile input fails there (and
/// ends or fails the child) instead of going unnoticed. Returns the child's exit code:
/// check's result, 2 when the cap could not be set, 3 for an exception, -1 when the child
/// did not end normally. Not combinable with AddressSanitizer's shadow memory.
inline int runWithCappedAddressSpace(const std::function<int()> &check, rlim_t room = rlim_t(256) * 1024 * 1024)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            _exit(2);
        const rlim_t mapped = statm.readAll().split(' ').value(0).toULongLong() * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = mapped + room;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        try {
            _exit(check());
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testsupport
