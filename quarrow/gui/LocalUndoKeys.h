#pragma once

#include "quarrow/QuarrowExport.h"

class QWidget;

namespace qel {
namespace diagram {
namespace report {
namespace gui {

/// Keeps the undo and redo keys (the platform's Undo and Redo, Ctrl+Z, Ctrl+Y and
/// Ctrl+Shift+Z) inside a report window while it or a child has the focus: the main
/// window's "Undo" and "Redo" entries, whose shortcuts reach every workspace window, would
/// otherwise undo the scene's last move from a window that shows a report. A child that
/// keeps an undo history of its own (a text editor) still takes the keys first; where the
/// focused child keeps none, the keys do nothing. Application thread; the filter goes
/// with the window.
QUARROW_EXPORT void keepUndoKeysLocal(QWidget *window);

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
