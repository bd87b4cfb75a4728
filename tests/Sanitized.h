#pragma once

// QEL_TEST_SANITIZED is defined in a build with AddressSanitizer or ThreadSanitizer. Their
// allocators keep freed memory aside and shadow every byte, so resident-memory figures mean
// nothing there, and work on large data takes many times as long.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_TEST_SANITIZED 1
#endif
#endif
#if !defined(QEL_TEST_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define QEL_TEST_SANITIZED 1
#endif
