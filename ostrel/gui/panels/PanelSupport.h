#pragma once

#include "ostrel/OstrelExport.h"

#include <QString>

#include <functional>

class QDockWidget;

namespace qel {
namespace gui {

/// A hidden dock window of the main window for an element's property panel, named by its
/// title, in Qt's dock area `area`. Made on the application thread (the caller waits when
/// it is on another one). Never null: without a main window the dock stands alone.
OSTREL_EXPORT QDockWidget *createPanelDock(const QString &title, int area);

/// The global scene's measuring factor (lengths in scene units times it are millimetres).
OSTREL_EXPORT double globalMeasuring();

/// The length in the current unit with its unit: "12.3457 mm".
OSTREL_EXPORT QString measuredLengthText(double sceneLength);

} // namespace gui
} // namespace qel

namespace qel {
namespace gui {

/// Where a panel's script lines go.
using LineRunner = std::function<void(const QString &line)>;

/// Runs a script line built by a panel as a recorded user action on the application
/// thread (execution mode 0): the default line runner of the list panels.
OSTREL_EXPORT void runPanelScriptLine(const QString &line);

} // namespace gui
} // namespace qel
