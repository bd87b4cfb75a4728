#pragma once

namespace qel {
namespace util {

/// A call packed for later, mostly for the application thread (WorkerDelegate).
class AbstractDelegate
{
public:
    virtual ~AbstractDelegate() = default;
    virtual void invoke() = 0;
};

} // namespace util
} // namespace qel
