#pragma once

#include "snelling/SnellingExport.h"

class QFileDialog;
class QSlider;

namespace qel {
namespace grab {
namespace gui {

/// The save dialog of "grabimage": one filter per image-writer format ("PNG-File (*.png)"),
/// default suffix "png", started in "lastGrabImageDirectory". The caller owns it.
SNELLING_EXPORT QFileDialog *createImageSaveDialog();

/// The save dialog of "grabvideo": one filter "%1 (*.%2)" per file type the loaded
/// encoder plug-ins registered (description, lower-case extension) in key order, the first
/// extension as default suffix, started in "lastGrabVideoDirectory". The caller owns it.
SNELLING_EXPORT QFileDialog *createVideoSaveDialog();

/// The chunk-size slider of "setvideosettings": 1 to 1000, at the stored value. The
/// caller (the slider panel) owns it.
SNELLING_EXPORT QSlider *createChunkSizeSlider(int value);

} // namespace gui
} // namespace grab
} // namespace qel
