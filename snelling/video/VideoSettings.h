#pragma once

#include "snelling/SnellingExport.h"

#include <QString>

namespace qel {
namespace grab {
namespace video {

/// The application settings a video recording reads when it starts ("setvideosettings"
/// edits them). Values are read as stored, without bounds: the command applies those.
struct SNELLING_EXPORT VideoSettings
{
    static const QString TempFileSizeKey;      ///< chunk size limit in units of 1000000 bytes
    static const QString FramesPerSecondKey;   ///< frames per second
    static const QString KilobitsPerSecondKey; ///< bit rate in 1000 bits per second
    static const QString UseMemoryKey;         ///< chunks in memory first

    int tempFileSizeMB = 50;
    int framesPerSecond = 25;
    int kilobitsPerSecond = 1200;
    bool useMemoryAsBuffer = true;

    /// The stored values (defaults where none are stored).
    static VideoSettings read();
    quint64 chunkSizeLimit() const { return quint64(tempFileSizeMB) * 1000000ull; }
    int bitRate() const { return kilobitsPerSecond * 1000; }
};

} // namespace video
} // namespace grab
} // namespace qel
