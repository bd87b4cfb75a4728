#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QtGlobal>

namespace qel {
namespace util {

/// Physical memory figures of the machine, in bytes.
class KERNEL_EXPORT MemInfo
{
public:
    /// Memory available for new allocations without swapping ("MemAvailable" of
    /// /proc/meminfo; older kernels: free + buffers + cached). 0 when unknown.
    static quint64 getAvailableMemory();
    static quint64 getTotalMemory();

    /// The figures of a /proc/meminfo text; 0 when it holds none.
    static quint64 parseAvailableMemory(const QByteArray &meminfo);
    static quint64 parseTotalMemory(const QByteArray &meminfo);
};

} // namespace util
} // namespace qel
