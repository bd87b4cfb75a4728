#pragma once
#include <QtGlobal>

// GREEVE_EXPORT marks what the welcome module shares with its tests. The macro exports
// while the module itself is compiled (CMake defines QEL_BUILDING_GREEVE) and imports
// elsewhere.
#if defined(QEL_BUILDING_GREEVE)
#define GREEVE_EXPORT Q_DECL_EXPORT
#else
#define GREEVE_EXPORT Q_DECL_IMPORT
#endif
