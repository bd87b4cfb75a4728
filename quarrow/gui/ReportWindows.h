#pragma once

#include "quarrow/QuarrowExport.h"

namespace qel {
namespace gui {
namespace diagram {

/// Lets the document store open stored reports in viewer and editor windows of the main
/// window's workspace (DocumentManager::show, edit): maximised windows titled "Document".
/// Nothing is installed in runs without a main window or that nobody attends, so scripted
/// runs open no windows.
QUARROW_EXPORT void installReportWindowOpeners();

/// Gives text elements made from now on the HTML panel for their "text" parameter and,
/// where there is a screen, lets new forms size text with the screen's resolution.
QUARROW_EXPORT void installReportEditing();

} // namespace diagram
} // namespace gui
} // namespace qel
