#pragma once
#include <QtGlobal>

// KESTOVAR_EXPORT marks what the collision library shares with other libraries and plug-ins:
// classes, free functions and globals that code outside the library uses. The macro exports
// while the library itself is compiled (CMake defines QEL_BUILDING_KESTOVAR) and imports
// elsewhere.
#if defined(QEL_BUILDING_KESTOVAR)
#define KESTOVAR_EXPORT Q_DECL_EXPORT
#else
#define KESTOVAR_EXPORT Q_DECL_IMPORT
#endif
