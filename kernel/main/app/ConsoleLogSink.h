#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/Logger.h"

namespace qel {
namespace main {

/// Shows log records on the output console, escaped (a record's text may hold anything)
/// and coloured by severity.
class KERNEL_EXPORT ConsoleLogSink : public log::LogSink
{
public:
    void write(const log::LogRecord &record) override;
    /// The console line of a record (HTML).
    static QString format(const log::LogRecord &record);
};

} // namespace main
} // namespace qel
