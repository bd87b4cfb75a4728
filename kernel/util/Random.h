#pragma once

#include "kernel/KernelExport.h"

#include <QtGlobal>

namespace qel {
namespace util {

/// Pseudo-random numbers for colours, sampling and test data; not for secrets.
/// Thread-safe. Seeded from the system unless setSeed gives a reproducible sequence.
class KERNEL_EXPORT Random
{
public:
    /// A value in [0, 2^31 - 1].
    static int random();
    /// A value in [minimum, maximum] (both included); minimum when maximum < minimum.
    static int random(int minimum, int maximum);
    /// A value in [0, 1).
    static double randomDouble();
    static void setSeed(quint32 seed);
};

} // namespace util
} // namespace qel
