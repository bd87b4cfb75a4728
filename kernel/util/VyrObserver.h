#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <mutex>
#include <vector>

namespace qel {
namespace util {

class VyrObservedClass;

/// Watches VyrObservedClass instances; update runs synchronously on the informing thread.
class KERNEL_EXPORT VyrObserver : public VyrMemoryManaged<VyrObserver>
{
public:
    ~VyrObserver() override;
    /// data is whatever the observed object passes to informObservers.
    virtual void update(VyrObservedClass *observed, void *data) = 0;

private:
    friend class VyrObservedClass;
    void addObserved(VyrObservedClass *observed);
    void removeObserved(VyrObservedClass *observed);

    std::mutex m_ObservedMutex;
    std::vector<VyrObservedClass *> m_Observed;
};

} // namespace util
} // namespace qel
