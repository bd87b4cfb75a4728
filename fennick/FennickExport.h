#pragma once
#include <QtGlobal>

// FENNICK_EXPORT marks what the fitting-tools library shares with other modules, tests,
// the benchmark and the fuzz target. The macro exports while the library itself is
// compiled (CMake defines QEL_BUILDING_FENNICK) and imports elsewhere.
#if defined(QEL_BUILDING_FENNICK)
#define FENNICK_EXPORT Q_DECL_EXPORT
#else
#define FENNICK_EXPORT Q_DECL_IMPORT
#endif
