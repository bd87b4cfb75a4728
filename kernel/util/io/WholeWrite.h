#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QString>

class QFileDevice;
class QIODevice;

namespace qel {
namespace io {

/// Writes all size bytes or fails. A short write is not a failure by itself (a file that
/// reaches its size limit or the disk's end takes what fits and says nothing), so the rest
/// is written again: the next write either goes on or fails with the system's reason,
/// which the device's errorString() then holds.
KERNEL_EXPORT bool writeAll(QIODevice &device, const char *data, qint64 size);
KERNEL_EXPORT bool writeAll(QIODevice &device, const QByteArray &data);

/// Why a write, flush or close of device failed, in the system's words ("No space left on
/// device", "File too large"). A file whose flush stopped after a short write reports no
/// reason yet: its remaining buffer is flushed once more to learn it, and where nothing is
/// left to flush, the file is asked why it cannot grow (growthFailure). Never empty and
/// never Qt's "Unknown error": without any reason it says that not all data could be
/// written.
KERNEL_EXPORT QString writeFailure(QIODevice &device);

/// Why a temporary file could not be opened or written, naming the folder it lies in (whose
/// disk may be full where the target's has room): "into the temporary folder '/tmp': No
/// space left on device", to follow what could not be written.
KERNEL_EXPORT QString temporaryFileFailure(QFileDevice &file);

/// Why the file at path cannot grow now, in the system's words, or empty when it can: one
/// byte is appended and taken back. For files another writer filled without telling its
/// failures (a printer's PDF engine), read when their content came out incomplete.
KERNEL_EXPORT QString growthFailure(const QString &path);

/// Whether an error text says nothing (empty or Qt's "Unknown error").
KERNEL_EXPORT bool isUnknownError(const QString &text);

} // namespace io
} // namespace qel
