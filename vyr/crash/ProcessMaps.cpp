/*
 * Reads the process's own memory map line by line and copies memory that may be unmapped, using
 * system calls and fixed buffers instead of stdio or the heap. In a walk, open resets the buffer,
 * next parses the lines that readLine assembles, and close ends it; find runs a whole walk itself.
 * safeRead is separate and depends on the pipe that prepareSafeRead leaves in s_Pipe.
 */
#include "vyr/crash/ProcessMaps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vyr {
namespace crash {

namespace {

// Read end first, write end second; -1 means not made. Every safeRead call shares this pipe, so
// two calls must not overlap.
int s_Pipe[2] = {-1, -1};

// Returns the first character that is not a hex digit, so next can check the separator: "1f-"
// gives 1 * 16 + 15 = 31 and stops at the dash.
const char *parseHex(const char *p, std::uint64_t &value)
{
    value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + std::uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + std::uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + std::uint64_t(c - 'A' + 10);
        else
            return p;
    }
}

const char *skipField(const char *p)
{
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    return p;
}

} // namespace

ProcessMaps::~ProcessMaps()
{
    close();
}

bool ProcessMaps::open()
{
    close();
    do {
        m_Fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (m_Fd < 0 && errno == EINTR);
    // Drops bytes left from an earlier walk, which would otherwise be parsed ahead of the new
    // first line.
    m_Begin = m_End = 0;
    return m_Fd >= 0;
}

void ProcessMaps::close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

bool ProcessMaps::readLine()
{
    std::size_t length = 0;
    bool overlong = false;
    for (;;) {
        if (m_Begin == m_End) {
            if (m_Fd < 0)
                return false;
            ssize_t n;
            do {
                n = ::read(m_Fd, m_Buffer, sizeof m_Buffer);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                if (length == 0)
                    return false;
                break;
            }
            m_Begin = 0;
            m_End = static_cast<std::size_t>(n);
        }
        const char c = m_Buffer[m_Begin++];
        if (c == '\n')
            break;
        // One place stays free for the terminator. Excess characters are still consumed, so the
        // next call begins at a real line start.
        if (length + 1 < sizeof m_Line)
            m_Line[length++] = c;
        else
            overlong = true;
    }
    (void)overlong; // the path is cut; the numbers at the start are whole
    m_Line[length] = '\0';
    return true;
}

bool ProcessMaps::next(MapEntry &entry)
{
    while (readLine()) {
        // start-end perms offset dev inode path
        std::uint64_t start = 0, end = 0, offset = 0;
        const char *p = parseHex(m_Line, start);
        if (*p != '-')
            continue;
        p = parseHex(p + 1, end);
        if (*p != ' ')
            continue;
        ++p;
        entry.readable = p[0] == 'r';
        p = skipField(p);
        parseHex(p, offset);
        p = skipField(p); // offset
        p = skipField(p); // device
        p = skipField(p); // inode, then the path (may hold blanks)
        entry.start = static_cast<std::uintptr_t>(start);
        entry.end = static_cast<std::uintptr_t>(end);
        entry.offset = offset;
        std::size_t i = 0;
        for (; p[i] && i + 1 < sizeof entry.path; ++i)
            entry.path[i] = p[i];
        entry.path[i] = '\0';
        return true;
    }
    return false;
}

// Ends a walk in progress on this object. Each parsed line overwrites entry, so it holds the match
// only when true is returned.
bool ProcessMaps::find(std::uintptr_t address, MapEntry &entry)
{
    if (!open())
        return false;
    bool found = false;
    while (next(entry)) {
        if (address >= entry.start && address < entry.end) {
            found = true;
            break;
        }
    }
    close();
    return found;
}

void prepareSafeRead()
{
    // With O_NONBLOCK a full or empty pipe returns an error instead of hanging the caller.
    if (s_Pipe[0] < 0 && ::pipe2(s_Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        s_Pipe[0] = s_Pipe[1] = -1;
}

bool safeRead(const void *address, void *out, std::size_t size)
{
    if (s_Pipe[1] < 0 || size > 4096)
        return false;
    ssize_t written;
    do {
        written = ::write(s_Pipe[1], address, size);
    } while (written < 0 && errno == EINTR);
    if (written <= 0)
        return false;
    // Drain what went in, so the pipe is empty for the next call.
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(written)) {
        const ssize_t n = ::read(s_Pipe[0], static_cast<char *>(out) + got, static_cast<std::size_t>(written) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    // After a short write, out holds only the leading bytes, so the call still reports failure.
    return static_cast<std::size_t>(written) == size;
}

} // namespace crash
} // namespace vyr
