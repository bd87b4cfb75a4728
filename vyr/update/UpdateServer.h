#pragma once

#include "vyr/VyrExport.h"

#include <QString>

namespace vyr {
namespace update {

/// The update server (host[:port]) this build talks to unless a setting names another;
/// chosen when the program is built (CMake: QEL_UPDATE_SERVER).
VYR_EXPORT QString defaultUpdateServer();

} // namespace update
} // namespace vyr
