#pragma once

#include <QString>

namespace tolvern {

/// Whether a program file is free to be replaced: it opens for writing (a running
/// program's file refuses with ETXTBSY) and no process's /proc/<pid>/exe names it. A
/// missing file counts as not free.
bool isFileFree(const QString &file);

} // namespace tolvern
