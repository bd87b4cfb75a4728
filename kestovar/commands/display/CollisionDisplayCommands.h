#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"
#include "ostrel/commands/SceneCommand.h"

namespace qel {
namespace scene {
class SceneElement;
}
namespace commands {
namespace collision {

/// "selectcollision": with "(0)" switches the scene into the collision selection mode (a
/// click on a face then runs the command with the model's name and the face's index);
/// with a name and a face index asks the controller to show the group holding that face
/// at the current time step. An unknown model, a face index beyond the mesh or a model
/// without groups at that step fails the line with its reason; a face in no group shows
/// nothing.
class KESTOVAR_EXPORT SelectCollision : public qel::main::Command
{
public:
    SelectCollision();
    ~SelectCollision() override;
    void execute() override;

private:
    quint32 m_SelectionMode = 0;
};

/// "hidecollision": shows or hides the collision display of the focused model, or all
/// displays below a focused trajectory group; its check mark follows their visibility.
class KESTOVAR_EXPORT HideCollision : public qel::commands::scene::SceneCommand
{
public:
    HideCollision();
    ~HideCollision() override;
    void execute() override;

protected:
    void focusChanged() override;

private:
    void visibilityChanged(qel::main::Event *event);
    /// The display followed for the check mark: not owned, null when none.
    qel::scene::SceneElement *mp_Followed = nullptr;
};

/// "subordinateFaces": keeps the faces selected on every model with collision results as
/// the controller's subordinated faces (for the trajectory tools), replacing the earlier
/// set. An entry of the results map that is not a mesh model is reported and left out.
class KESTOVAR_EXPORT SubordinateFaces : public qel::main::Command
{
public:
    SubordinateFaces();
    ~SubordinateFaces() override;
    void execute() override;
};

/// "showcollisionviewer": asks for the collision viewer ("OPEN_COLLISION_GUI"); disabled
/// while a computation holds the collision tools.
class KESTOVAR_EXPORT ShowCollisionViewer : public qel::main::Command
{
public:
    ShowCollisionViewer();
    ~ShowCollisionViewer() override;
    void execute() override;
};

} // namespace collision
} // namespace commands
} // namespace qel
