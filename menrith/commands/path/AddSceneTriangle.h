#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrPointer.h"
#include "menrith/MenrithExport.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <memory>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
class SceneElement;
}
namespace trajectory {
class AdvancedTrajectoryInfo;
}
namespace commands {
namespace trajectory {

/// "addscenetriangle(x1,y1,z1,x2,y2,z2,x3,y3,z3,element)": appends a triangle to the
/// advanced path, the scene's "SceneTrianglePath" bound to the named mesh model or trajectory
/// group (made there when there is none; refused when it hangs under another element). The
/// corners are in the user's lengths: stored times f = global scaling factor ÷ measuring
/// factor. The triangle keeps the transforms every mesh model has now.
///
/// The menu entry builds the line from three picked points (on one element, or on models of
/// one trajectory group), else by cloning the focused or last triangle, else from the
/// advanced result's current step; every builder divides stored coordinates by f, so a line
/// built and run again lands where the source lies. Its action is enabled while one of them
/// has something to build.
///
/// Runs on the application thread. Its event handlers run on the firing thread, often inside
/// an element's destructor (SCENE_ELEMENT_DELETED) or a scene change of another thread: they
/// only ask for an update of the action state, which runs later on the application thread,
/// after the deletion or change, and reads the scene through its snapshots.
class MENRITH_EXPORT AddSceneTriangle : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddSceneTriangle)

public:
    static const QString CommandName; ///< "addscenetriangle"
    static bool m_Registered;

    AddSceneTriangle();
    ~AddSceneTriangle() override;
    void execute() override;
    static qel::main::Command *create();

    /// The three script builders of the menu entry: the line, empty when there is nothing
    /// to build from. createFromSelectedPoints also clears the scene's picked points.
    static QString createFromSelectedPoints(qel::scene::Scene &scene);
    static QString cloneTriangle(qel::scene::Scene &scene);
    static QString useTriangleOfCurrentTimestep(qel::scene::Scene &scene,
                                                const qel::trajectory::AdvancedTrajectoryInfo &result);
    /// The line the menu entry runs now (the builder the state picks).
    static QString menuLine();

    /// Three picked points agreeing on their element or trajectory group, none of them on a
    /// deleted element.
    static bool hasValidSelectedPoints(const qel::scene::Scene &scene);
    static bool hasTriangleToClone(const qel::scene::Scene &scene);
    /// Enables the action while a builder has something to build. Application thread;
    /// while another thread changes the scene's structure it looks again a moment later.
    void updateActionState();

private:
    void pointsChanged(qel::main::Event *event);
    void structureLocked(qel::main::Event *event);
    void structureUnlocked(qel::main::Event *event);
    void elementDeleted(qel::main::Event *event);
    /// Posts one updateActionState to the application thread, after delayMs there (a
    /// request while one is posted and not yet run adds nothing). Any thread.
    void requestActionStateUpdate(int delayMs = 0);
    /// How long a look at a busy scene is put off.
    static constexpr int RetryMs = 20;

    std::atomic<bool> m_UpdateRequested{false};
    /// Expires with this command: a posted update finds it gone and does nothing.
    std::shared_ptr<int> mp_Alive = std::make_shared<int>(0);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
