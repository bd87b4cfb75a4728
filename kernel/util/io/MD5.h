#pragma once

#include "kernel/KernelExport.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace qel {
namespace util {

/// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits.
class KERNEL_EXPORT MD5
{
public:
    /// Everything the device delivers from position 0 on (from where it stands for a
    /// sequential device). Throws qel::Exception when the device is not open for reading
    /// or a read fails.
    static QString calc(QIODevice *device);
    static QString calc(const QByteArray &data);
    /// The UTF-8 bytes of the text.
    static QString calc(const QString &text);
    static QString calc(const char *text);
    static QString calc(const void *data, qint64 size);
};

} // namespace util
} // namespace qel
