#pragma once

#include "vyr/VyrExport.h"

#include <cstddef>
#include <cstdint>

namespace vyr {
namespace crash {

/// One line of /proc/self/maps.
struct VYR_EXPORT MapEntry
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uint64_t offset = 0;
    bool readable = false;
    char path[1024] = {}; ///< empty for anonymous memory; cut when longer
};

/// Walks /proc/self/maps with open/read only (safe in a signal handler). The object holds
/// its buffers itself: keep it in static storage there, not on a small signal stack.
class VYR_EXPORT ProcessMaps
{
public:
    ProcessMaps() = default;
    ~ProcessMaps();
    ProcessMaps(const ProcessMaps &) = delete;
    ProcessMaps &operator=(const ProcessMaps &) = delete;

    bool open();
    /// The next entry; false at the end or on a read error.
    bool next(MapEntry &entry);
    void close();

    /// The entry holding the address; false when none does (reads the file once more).
    bool find(std::uintptr_t address, MapEntry &entry);

private:
    bool readLine();

    int m_Fd = -1;
    char m_Buffer[4096];
    std::size_t m_Begin = 0;
    std::size_t m_End = 0;
    char m_Line[1200];
};

/// Copies size bytes from the address into out without touching unmapped memory: the
/// bytes go through a pipe, so an unreadable address fails the write(2) with EFAULT
/// instead of faulting. prepareSafeRead must have made the pipe first. At most 4096 bytes
/// a call; false when any byte cannot be read.
VYR_EXPORT bool safeRead(const void *address, void *out, std::size_t size);
VYR_EXPORT void prepareSafeRead();

} // namespace crash
} // namespace vyr
