#pragma once

#include "kestovar/KestovarExport.h"
#include "kestovar/gui/ModelTimestepColorGui.h"
#include "ostrel/commands/SceneCommand.h"

namespace qel {
namespace commands {
namespace collision {

/// "setelementtimestepcolor": sets the overlay colour of one time step of one model (alpha
/// 255; the overlay is not switched on, no event). Its scene-tree action opens the dock of
/// the focused model (ModelTimestepColorGui), one per model, kept in the command's map;
/// "LOCK_COLLISIONTOOLS" disables the command and closes every dock of the map.
/// A bad value, an unknown model or a step it does not have fails the line with its reason.
class KESTOVAR_EXPORT SetModelTimestepColor : public qel::commands::scene::SceneCommand
{
public:
    SetModelTimestepColor();
    ~SetModelTimestepColor() override;
    void execute() override;

protected:
    void focusChanged() override;

private:
    void openWindow();
    qel::gui::collision::ModelTimestepColorMap m_Windows;
};

} // namespace collision
} // namespace commands
} // namespace qel
