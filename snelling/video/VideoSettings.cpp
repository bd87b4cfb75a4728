/*
 * Holds the settings keys of a video recording and reads the four values behind them in one call.
 */
#include "snelling/video/VideoSettings.h"

#include "kernel/main/app/Overseer.h"

#include <QSettings>

namespace qel {
namespace grab {
namespace video {

const QString VideoSettings::TempFileSizeKey = QStringLiteral("settings/grabvideotempfilesize");
const QString VideoSettings::FramesPerSecondKey = QStringLiteral("settings/grabvideofps");
const QString VideoSettings::KilobitsPerSecondKey = QStringLiteral("settings/grabvideokbps");
const QString VideoSettings::UseMemoryKey = QStringLiteral("settings/grabvideousememoryasbuffer");

VideoSettings VideoSettings::read()
{
    QSettings *settings = qelSettings();
    VideoSettings values;
    // The member's own initialiser is passed as the fallback, so the defaults stand in one place,
    // the struct. A stored text that is no number reads as 0, not as the default.
    values.tempFileSizeMB = settings->value(TempFileSizeKey, values.tempFileSizeMB).toInt();
    values.framesPerSecond = settings->value(FramesPerSecondKey, values.framesPerSecond).toInt();
    values.kilobitsPerSecond = settings->value(KilobitsPerSecondKey, values.kilobitsPerSecond).toInt();
    values.useMemoryAsBuffer = settings->value(UseMemoryKey, values.useMemoryAsBuffer).toBool();
    return values;
}

} // namespace video
} // namespace grab
} // namespace qel
