#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace util {

/// A call packed for later, mostly for the application thread (WorkerDelegate).
class KERNEL_EXPORT AbstractDelegate
{
public:
    virtual ~AbstractDelegate() = default;
    virtual void invoke() = 0;
};

} // namespace util
} // namespace qel
