#pragma once

#include "menrith/MenrithExport.h"

class QFileDialog;

namespace qel {
namespace gui {
namespace trajectory {

/// The file dialogs of the point-file commands (application thread; the caller owns them):
/// "Save Trajectory Points" (save, any file) and "Load Trajectory Points" (open, an
/// existing file), both "Text File (*.txt)" with the default suffix "txt".
MENRITH_EXPORT QFileDialog *createExportPointsDialog();
MENRITH_EXPORT QFileDialog *createImportPointsDialog();

/// The menu entry of "exportpoints": the save dialog in the folder of
/// "settings/trajectorypointsdirectory" (default the home folder); a chosen name keeps its
/// folder in that setting and runs "exportpoints(<name>)", the name quoted as every built
/// line quotes it. Any thread; the dialog runs on the application thread and the caller
/// waits for it. Without a screen nothing is shown and nothing runs.
MENRITH_EXPORT void openExportPoints();

} // namespace trajectory
} // namespace gui
} // namespace qel
