#pragma once
#include <QtGlobal>

// CORROW_EXPORT marks what the network library shares with modules and tests: classes,
// free functions and globals that code outside the library uses. The macro exports while
// the library itself is compiled (CMake defines QEL_BUILDING_CORROW) and imports elsewhere.
#if defined(QEL_BUILDING_CORROW)
#define CORROW_EXPORT Q_DECL_EXPORT
#else
#define CORROW_EXPORT Q_DECL_IMPORT
#endif
