#pragma once

// Memory figures of the running benchmark from /proc/self/status.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

/// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
inline long long statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return 0;
}

/// Starts the peak ("VmHWM") again from the current resident size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
