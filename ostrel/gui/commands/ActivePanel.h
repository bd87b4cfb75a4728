#pragma once

#include "ostrel/OstrelExport.h"

#include <QPointer>

namespace qel {
namespace gui {
class ScenePanel;
}
namespace commands {
namespace scene {

/// The panel a view command acts on: the one its panel events named, else the viewer's
/// active panel (the fresh instances that script lines run have seen no panel event).
/// Null when no panel is active. Application thread only.
OSTREL_EXPORT qel::gui::ScenePanel *activePanel(const QPointer<qel::gui::ScenePanel> &known);

/// Whether a view command made now may ask the viewer for its active panel: only on the
/// application thread, where the viewer changes it.
OSTREL_EXPORT bool canAskForActivePanel();

} // namespace scene
} // namespace commands
} // namespace qel
