#pragma once

#include "quarrow/QuarrowExport.h"

namespace qel {
namespace gui {
namespace diagram {

/// Lets the document store open stored reports in viewer windows of the main window's
/// workspace (DocumentManager::show). Nothing is installed in runs without a main window or
/// that nobody attends, so scripted runs open no windows.
QUARROW_EXPORT void installReportViewerOpener();

} // namespace diagram
} // namespace gui
} // namespace qel
