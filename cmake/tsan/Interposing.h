#pragma once

// What the preloaded stand-ins for Qt functions share: the sanitizer's annotations and the
// way to the function a stand-in replaces.

#include <dlfcn.h>

// Weak: a helper process the sanitizer starts (its symbolizer, llvm-symbolizer) inherits
// LD_PRELOAD without the sanitizer's run-time, so there both are null. The stand-ins still
// run there (QtCore's own exit handlers lock its mutexes), hence acquire() and release().
extern "C" __attribute__((weak)) void __tsan_acquire(void *address);
extern "C" __attribute__((weak)) void __tsan_release(void *address);

namespace tsaninterposing {

/// Tells the sanitizer of an acquire on address; nothing in a process without its run-time.
inline void acquire(const void *address)
{
    if (__tsan_acquire)
        __tsan_acquire(const_cast<void *>(address));
}

/// Tells the sanitizer of a release on address; nothing in a process without its run-time.
inline void release(const void *address)
{
    if (__tsan_release)
        __tsan_release(const_cast<void *>(address));
}

/// The next definition of the (mangled) symbol after the preload's own: Qt's.
template <class Fn> Fn next(const char *symbol)
{
    static_assert(sizeof(Fn) == sizeof(void *), "a plain function pointer");
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

} // namespace tsaninterposing
