#pragma once

// QEL_THREAD_SANITIZER is defined in a build with ThreadSanitizer (as QEL_ADDRESS_SANITIZER
// in kernel/util/AddressSanitizer.h is with AddressSanitizer): the process that runs report
// scripts has no address-space cap there, and leaves the sanitizer's fault handler alone.
#if defined(__SANITIZE_THREAD__)
#define QEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEL_THREAD_SANITIZER 1
#endif
#endif
