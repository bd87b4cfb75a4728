#pragma once

#include "menrith/MenrithExport.h"

#include <QString>

namespace qel {
namespace main {
class CommandGUIDescriptor;
}
namespace gui {
namespace trajectory {

/// The checked state (and caption) of a menu entry's action, set with the action's signals
/// blocked so that showing a state never triggers the command. On the application thread the
/// action is made when missing; from another thread an existing action is changed there
/// later, in order, and a missing one is left alone.
MENRITH_EXPORT void setActionChecked(qel::main::CommandGUIDescriptor *descriptor, bool checked);
MENRITH_EXPORT void setActionCheckedAndText(qel::main::CommandGUIDescriptor *descriptor, bool checked,
                                            const QString &text);
/// Whether the entry's action exists and is checked (application thread).
MENRITH_EXPORT bool isActionChecked(const qel::main::CommandGUIDescriptor *descriptor);

} // namespace trajectory
} // namespace gui
} // namespace qel
