#pragma once
#include <QtGlobal>

// MENRITH_EXPORT marks what the trajectory library shares with other libraries and plug-ins:
// classes, free functions and globals that code outside the library uses. The macro exports
// while the library itself is compiled (CMake defines QEL_BUILDING_MENRITH) and imports
// elsewhere.
#if defined(QEL_BUILDING_MENRITH)
#define MENRITH_EXPORT Q_DECL_EXPORT
#else
#define MENRITH_EXPORT Q_DECL_IMPORT
#endif
