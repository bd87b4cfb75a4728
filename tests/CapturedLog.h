/*
 * Registers a sink with the shared logger on construction and removes it by id on destruction, so
 * tests can read records through it meanwhile.
 */
#pragma once

#include "kernel/util/Logger.h"

#include <memory>

namespace testsupport {

/// Captures the log records written while it lives.
struct CapturedLog
{
    CapturedLog() = default;
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;
    ~CapturedLog() { qel::log::Logger::getInstance()->removeSink(id); }

    // Must stay declared before id, whose initialiser passes ownership of this object to the
    // logger; hence no delete here.
    qel::log::CapturingLogSink *sink = new qel::log::CapturingLogSink;
    int id = qel::log::Logger::getInstance()->addSink(std::unique_ptr<qel::log::LogSink>(sink));
};

} // namespace testsupport
