#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

/// A file-size limit for this process while it lives, with SIGXFSZ ignored meanwhile: a
/// write past it fails with "File too large", as on a full disk or beyond a quota. Applies
/// to every thread of the process; the previous limit and handler come back at the end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        m_Handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_Previous);
        struct rlimit limit = m_Previous;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Previous);
        std::signal(SIGXFSZ, m_Handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_Previous;
    void (*m_Handler)(int);
};

} // namespace testsupport
