#pragma once
#include <QtGlobal>

// BRANWICK_EXPORT marks what the exporter registry shares with other libraries and plug-ins: classes,
// free functions and globals that code outside the library uses. The macro exports while
// the library itself is compiled (CMake defines QEL_BUILDING_BRANWICK) and imports elsewhere.
#if defined(QEL_BUILDING_BRANWICK)
#define BRANWICK_EXPORT Q_DECL_EXPORT
#else
#define BRANWICK_EXPORT Q_DECL_IMPORT
#endif
