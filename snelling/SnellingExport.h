#pragma once
#include <QtGlobal>

// SNELLING_EXPORT marks what the grabbing library shares with other modules (the report
// editor renders the scene through GrabImage), the encoder plug-ins (the encoder base and
// the registry they register with), tests and the benchmark. The macro exports while the
// library itself is compiled (CMake defines QEL_BUILDING_SNELLING) and imports elsewhere.
#if defined(QEL_BUILDING_SNELLING)
#define SNELLING_EXPORT Q_DECL_EXPORT
#else
#define SNELLING_EXPORT Q_DECL_IMPORT
#endif
