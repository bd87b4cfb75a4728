#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QString>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class SceneElement;
}
namespace commands {
namespace trajectory {

/// The family of the commands that show or hide the element drawing a result: execute
/// toggles the first element of the family's type below the scene's root (nothing when
/// there is none). The menu entry follows the element last added of that type: disabled
/// while there is none, checked while it is hidden, its caption naming what a click does
/// (the hide or the show text).
///
/// Runs on the application thread; event handlers run on the firing thread.
class MENRITH_EXPORT HidePathCommand : public qel::main::Command
{
public:
    ~HidePathCommand() override;
    void execute() override;

    const QString &getHideText() const { return m_HideText; }
    const QString &getShowText() const { return m_ShowText; }

protected:
    HidePathCommand(const QString &scriptName, const QString &typeName, const QString &hideText,
                    const QString &showText, int order, const QString &icon);

private:
    void elementAdded(qel::main::Event *event);
    void elementRemoved(qel::main::Event *event);
    void visibilityChanged(qel::main::Event *event);
    /// Starts following element: enabled, its visibility shown.
    void follow(qel::scene::SceneElement *element);
    void showVisibility(const qel::scene::SceneElement *element);
    void waitForElement();

    QString m_TypeName;
    QString m_HideText;
    QString m_ShowText;
};

/// "hidescenetrajectorypath": the simple result's path ("SceneTrajectoryPath").
class MENRITH_EXPORT HideSceneTrajectoryPath : public HidePathCommand
{
public:
    static const QString CommandName; ///< "hidescenetrajectorypath"
    static bool m_Registered;
    HideSceneTrajectoryPath();
    static qel::main::Command *create();
};

/// "hideadvancedscenetrajectorypath": the advanced result's triangles
/// ("SceneTriangleTrajectoryPath").
class MENRITH_EXPORT HideSceneTrianglePath : public HidePathCommand
{
public:
    static const QString CommandName; ///< "hideadvancedscenetrajectorypath"
    static bool m_Registered;
    HideSceneTrianglePath();
    static qel::main::Command *create();
};

} // namespace trajectory
} // namespace commands
} // namespace qel
