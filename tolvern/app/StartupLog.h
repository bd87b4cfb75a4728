#pragma once

#include <QString>

namespace tolvern {

/// Start-up messages before the window exists: written to standard output as they are
/// (a trailing "\n" is part of the text).
void startupLog(const QString &text);

} // namespace tolvern
