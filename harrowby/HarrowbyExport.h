#pragma once
#include <QtGlobal>

// HARROWBY_EXPORT marks what the project library shares with other libraries and plug-ins:
// classes, free functions and globals that code outside the library uses. The macro
// exports while the library itself is compiled (CMake defines QEL_BUILDING_HARROWBY) and
// imports elsewhere.
#if defined(QEL_BUILDING_HARROWBY)
#define HARROWBY_EXPORT Q_DECL_EXPORT
#else
#define HARROWBY_EXPORT Q_DECL_IMPORT
#endif
