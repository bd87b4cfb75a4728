#pragma once
#include <QtGlobal>

// OSTREL_EXPORT marks what the scene library shares with other libraries and plug-ins: classes,
// free functions and globals that code outside the library uses. The macro exports while
// the library itself is compiled (CMake defines QEL_BUILDING_OSTREL) and imports elsewhere.
#if defined(QEL_BUILDING_OSTREL)
#define OSTREL_EXPORT Q_DECL_EXPORT
#else
#define OSTREL_EXPORT Q_DECL_IMPORT
#endif
