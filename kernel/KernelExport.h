#pragma once
#include <QtGlobal>

// KERNEL_EXPORT marks what the framework library shares with other libraries and plug-ins: classes,
// free functions and globals that code outside the library uses. The macro exports while
// the library itself is compiled (CMake defines QEL_BUILDING_KERNEL) and imports elsewhere.
#if defined(QEL_BUILDING_KERNEL)
#define KERNEL_EXPORT Q_DECL_EXPORT
#else
#define KERNEL_EXPORT Q_DECL_IMPORT
#endif
