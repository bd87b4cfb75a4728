#pragma once
#include <QtGlobal>

// CALDRUM_EXPORT marks what the support module shares with its tests. The macro exports
// while the module itself is compiled (CMake defines QEL_BUILDING_CALDRUM) and imports
// elsewhere.
#if defined(QEL_BUILDING_CALDRUM)
#define CALDRUM_EXPORT Q_DECL_EXPORT
#else
#define CALDRUM_EXPORT Q_DECL_IMPORT
#endif
