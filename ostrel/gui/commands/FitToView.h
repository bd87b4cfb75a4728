#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/math/Vector.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QCoreApplication>
#include <QPointer>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
}
namespace gui {
class ScenePanel;
}
namespace commands {
namespace scene {

/// "fittoview": turns the active view to the x-y plane and moves its camera so that the
/// selected elements (else the focused one, else all) fill it. Enabled while a scene
/// panel is active.
///
/// Runs in a command thread: the elements are read under the scene's data lock there
/// (the application thread never waits for that lock), and only the camera change is
/// handed to the application thread.
class OSTREL_EXPORT FitToView : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(FitToView)

public:
    static const char *const CommandName;
    static bool m_registered;

    /// Where the chosen elements lie: the mean of their centres and the size of the box
    /// around all of them, in scene coordinates.
    struct Extent
    {
        qel::math::Vector<double, 3> centre;
        qel::math::Vector<double, 4> size;
    };

    FitToView();
    ~FitToView() override;
    void execute() override;

    /// The elements to fit: the selected ones that have a bounding box, else the focused
    /// element if it has one, else every element. Caller holds the scene's data lock.
    static qel::scene::SceneElement::HandleList candidates(const qel::scene::Scene &scene);
    /// The extent of those of the elements that have a bounding box; false when none has.
    static bool measure(const qel::scene::SceneElement::HandleList &elements, Extent &extent);
    /// The camera translation that shows the extent in a view of that size (45 degrees
    /// vertical field of view); false for a view without height.
    static bool cameraTranslation(const Extent &extent, int width, int height,
                                  qel::math::Vector<double, 3> &translation);

    static qel::main::Command *create();

private:
    void panelChanged(qel::main::Event *event);

    /// Written and read on the application thread only.
    QPointer<qel::gui::ScenePanel> m_Panel;
};

} // namespace scene
} // namespace commands
} // namespace qel
