#pragma once

#include "vyr/VyrExport.h"

#include <QString>

class QIODevice;

namespace vyr {
namespace util {

/// MD5 digests (RFC 1321) as the checksum list writes them.
class VYR_EXPORT MD5
{
public:
    /// The digest of everything the device delivers from position 0 on, 32 lower-case
    /// hexadecimal digits. Throws vyr::Exception ("File is not open for reading") when the
    /// device is not readable; a read error ends the input early. Reads in blocks, never
    /// the whole device at once.
    static QString calc(QIODevice &device);
};

} // namespace util
} // namespace vyr
