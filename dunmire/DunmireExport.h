#pragma once
#include <QtGlobal>

// DUNMIRE_EXPORT marks what the indentation library shares with other modules, tests and
// the fuzz targets. The macro exports while the library itself is compiled (CMake defines
// QEL_BUILDING_DUNMIRE) and imports elsewhere.
#if defined(QEL_BUILDING_DUNMIRE)
#define DUNMIRE_EXPORT Q_DECL_EXPORT
#else
#define DUNMIRE_EXPORT Q_DECL_IMPORT
#endif
