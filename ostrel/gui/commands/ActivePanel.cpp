/*
 * Picks the panel a view command works on, preferring the one the command already knows over the
 * viewer's.
 */
#include "ostrel/gui/commands/ActivePanel.h"

#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"

namespace qel {
namespace commands {
namespace scene {

qel::gui::ScenePanel *activePanel(const QPointer<qel::gui::ScenePanel> &known)
{
    // A QPointer turns null when its panel is destroyed, so a stale one falls through to the
    // viewer.
    if (known)
        return known.data();
    return qel::gui::Viewer::getInstance()->getActivePanel().data();
}

bool canAskForActivePanel()
{
    return qel::util::WorkerDelegate::isApplicationThread();
}

} // namespace scene
} // namespace commands
} // namespace qel
