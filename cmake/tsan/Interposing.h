#pragma once

// What the preloaded stand-ins for Qt functions share: the sanitizer's annotations and the
// way to the function a stand-in replaces.

#include <dlfcn.h>

// Weak: a helper process the sanitizer starts (its symbolizer) inherits the preload
// without the sanitizer's run-time; nothing here is called there.
extern "C" __attribute__((weak)) void __tsan_acquire(void *address);
extern "C" __attribute__((weak)) void __tsan_release(void *address);

namespace tsaninterposing {

/// The next definition of the (mangled) symbol after the preload's own: Qt's.
template <class Fn> Fn next(const char *symbol)
{
    static_assert(sizeof(Fn) == sizeof(void *), "a plain function pointer");
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

} // namespace tsaninterposing
