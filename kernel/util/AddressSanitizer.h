#pragma once

// QEL_ADDRESS_SANITIZER is defined in a build with AddressSanitizer (GCC names it
// __SANITIZE_ADDRESS__, clang answers __has_feature): code that measures memory or caps
// the address space behaves differently there, since the sanitizer keeps its own
// allocator, quarantine and shadow memory.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ADDRESS_SANITIZER 1
#endif
#endif
