#pragma once
#include <QtGlobal>

// QUARROW_EXPORT marks what the diagram module shares with the modules built on it, the
// tests, the benchmark and the fuzz targets. The macro exports while the module itself is
// compiled (CMake defines QEL_BUILDING_QUARROW) and imports elsewhere.
#if defined(QEL_BUILDING_QUARROW)
#define QUARROW_EXPORT Q_DECL_EXPORT
#else
#define QUARROW_EXPORT Q_DECL_IMPORT
#endif
