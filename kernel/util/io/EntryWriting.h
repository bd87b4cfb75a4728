#pragma once

#include "kernel/KernelExport.h"

#include <QString>

#include <functional>

namespace qel {
namespace io {

class VyrTarFile;

/// Runs write, a module's writing of its part of a project (or of a savepoint block) into
/// archive. When write throws (a failure it names, memory that runs out), the archive is
/// left incomplete with "<part> could not be saved: <reason>" (see VyrTarFile::abandon), so
/// the save fails and keeps the old file instead of writing a project without that part;
/// the exception then goes on to the caller (the command processor ends the command
/// failed). archive may be null (write runs all the same).
KERNEL_EXPORT void writeEntries(VyrTarFile *archive, const QString &part, const std::function<void()> &write);

} // namespace io
} // namespace qel
