#pragma once

#include "caldrum/CaldrumExport.h"

#include <QString>

#include <functional>

namespace vyr {
namespace support {

/// How the support module hands script lines ("updatecheck", "exit") to the framework:
/// Overseer::executeNativeCommand, unless a test put a recorder in its place.
class CALDRUM_EXPORT NativeCommands
{
public:
    using Runner = std::function<bool(const QString &line)>;

    static bool run(const QString &line);
    /// Replaces the runner; an empty one restores the framework's.
    static void setRunner(Runner runner);
};

} // namespace support
} // namespace vyr
