#pragma once
#include <QtGlobal>

// MARRABLE_EXPORT marks what the history library shares with other libraries and plug-ins: classes,
// free functions and globals that code outside the library uses. The macro exports while
// the library itself is compiled (CMake defines QEL_BUILDING_MARRABLE) and imports elsewhere.
#if defined(QEL_BUILDING_MARRABLE)
#define MARRABLE_EXPORT Q_DECL_EXPORT
#else
#define MARRABLE_EXPORT Q_DECL_IMPORT
#endif
