#pragma once
#include <QtGlobal>

// TESSIK_EXPORT marks what the level-of-detail module shares with tests, the benchmark
// and the fuzz target. The macro exports while the module itself is compiled (CMake
// defines QEL_BUILDING_TESSIK) and imports elsewhere.
#if defined(QEL_BUILDING_TESSIK)
#define TESSIK_EXPORT Q_DECL_EXPORT
#else
#define TESSIK_EXPORT Q_DECL_IMPORT
#endif
