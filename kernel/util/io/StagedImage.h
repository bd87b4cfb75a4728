#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QString>

class QImage;

namespace qel {
namespace io {

/// Writes image to path in format (empty: by the path's suffix) through a StagedFile: the
/// file at path is replaced only by a complete image, and a failure leaves it as it was.
/// False with the reason in error (may be null): the format's, or the system's when the
/// file could not be written ("File too large").
KERNEL_EXPORT bool writeImageFile(const QImage &image, const QString &path, const QByteArray &format = QByteArray(),
                                  QString *error = nullptr);

} // namespace io
} // namespace qel
