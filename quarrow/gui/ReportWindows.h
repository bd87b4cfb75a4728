#pragma once

#include "quarrow/QuarrowExport.h"

#include <functional>

class QWidget;

namespace qel {
namespace gui {
namespace diagram {

/// Lets the document store open stored reports in viewer and editor windows of the main
/// window's workspace (DocumentManager::show, edit): maximised windows titled "Document".
/// Nothing is installed in runs without a main window or that nobody attends, so scripted
/// runs open no windows.
QUARROW_EXPORT void installReportWindowOpeners();

/// Closes the window that holds widget whole (its parent: the workspace window, or widget
/// itself when it has none) on the application thread, unless widget is gone by then;
/// beforeClosing runs there first. Any thread (handed over and awaited): the project's
/// events come on command threads, where no widget may be touched.
QUARROW_EXPORT void closeReportWindow(QWidget *widget, std::function<void()> beforeClosing = {});

/// Gives text elements made from now on the HTML panel for their "text" parameter and,
/// where there is a screen, lets new forms size text with the screen's resolution.
QUARROW_EXPORT void installReportEditing();

} // namespace diagram
} // namespace gui
} // namespace qel
