/*
 * Moves the camera so that the chosen elements fill the active view. The work has two halves:
 * under the scene's data lock the elements are picked and reduced to a centre and a size, then on
 * the application thread these and the panel's dimensions give a camera translation. Only the
 * small Extent passes between the halves, so no scene element is touched after the lock is
 * released. With nothing to measure, no panel or an empty panel, the camera stays as it was.
 */
#include "ostrel/gui/commands/FitToView.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/math/Flush.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/commands/ActivePanel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"

#include <QIcon>
#include <QKeySequence>

#include <algorithm>
#include <cmath>

namespace qel {
namespace commands {
namespace scene {

using qel::math::flushed;
using qel::scene::SceneElement;

const char *const FitToView::CommandName = "fittoview";
bool FitToView::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&FitToView::create);

qel::main::Command *FitToView::create()
{
    return new FitToView();
}

FitToView::FitToView()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Fits all elements into the currently selected view"),
                                                          QString::fromLatin1(CommandName)),
                         new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu,
                                                             QStringLiteral("Scene"), 40, QString::fromLatin1(CommandName),
                                                             QStringLiteral("Show selected"),
                                                             QIcon(QStringLiteral(":/ostrel/image/fittoview.png"))))
{
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(Qt::Key_F));
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENEPANEL_CHANGED, this,
                                                                  &FitToView::panelChanged);
    // Off the application thread the first test already disables the command, and the viewer is
    // left alone.
    disableCommand(!canAskForActivePanel() || !activePanel(m_Panel));
}

FitToView::~FitToView()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void FitToView::panelChanged(qel::main::Event *event)
{
    m_Panel = event ? static_cast<qel::gui::ScenePanel *>(event->getData()) : nullptr;
    disableCommand(m_Panel.isNull());
}

// Tries the selection, then the focused node, then the whole scene. Selected elements without a
// bounding box do not count, so a selection made only of those falls through to the next choice.
// The caller must hold the scene's data lock.
SceneElement::HandleList FitToView::candidates(const qel::scene::Scene &scene)
{
    SceneElement::HandleList chosen;
    for (const SceneElement::Handle &element : scene.getSelectedElements())
        if (element && element->hasBoundingBox())
            chosen.push_back(element);
    if (!chosen.empty())
        return chosen;
    const SceneElement::Handle &focused = scene.getFocusedNode();
    if (focused && focused->hasBoundingBox())
        return SceneElement::HandleList{focused};
    return scene.getElementList();
}

bool FitToView::measure(const SceneElement::HandleList &elements, Extent &extent)
{
    SceneElement::Vector4 sum(0.0, 0.0, 0.0, 1.0);
    SceneElement::Box box; // empty until the first element's box
    int count = 0;
    for (const SceneElement::Handle &element : elements) {
        // The whole-scene list arrives unfiltered, so null handles and elements without a box are
        // dropped here.
        if (!element || !element->hasBoundingBox())
            continue;
        const SceneElement::Box own = element->getBoundingBox(true);
        // The origin first, then the element's transform.
        const SceneElement::Matrix placement = element->transformMatrix() * *element->getOrigin();
        const SceneElement::Vector4 centre = placement * own.getCenter();
        for (int i = 0; i < 4; ++i)
            sum[i] = flushed(sum[i] + flushed(centre[i]));
        ++count;
        // The box is transformed before it is united, so elements with different placements are
        // measured in one common frame.
        box.unite(own.transformed(placement));
    }
    // Guards the divisions below; extent is left untouched.
    if (count == 0)
        return false;
    // The mean of the element centres, not the centre of the box around them.
    extent.centre = qel::math::Vector<double, 3>(flushed(sum[0] / count), flushed(sum[1] / count),
                                                 flushed(sum[2] / count));
    // For centres at x = 0, 0 and 9 the view aims at x = 3, while the size still spans the boxes
    // of all three.
    extent.size = box.getSize();
    return true;
}

bool FitToView::cameraTranslation(const Extent &extent, int width, int height,
                                  qel::math::Vector<double, 3> &translation)
{
    // A panel without area would give a zero or undefined aspect ratio, by which zw is divided.
    if (width <= 0 || height <= 0)
        return false;
    const double k = std::tan(3.0 * M_PI / 8.0); // 1 / tan(22.5 degrees), half the field of view
    const double aspect = double(width) / double(height);
    const double zh = -(extent.size[1] * k / 2.0);
    const double zw = -(extent.size[0] * k / 2.0 / aspect);
    // Both distances are negative, so the smaller one is farther back and fits both directions. A
    // 2 x 2 x 2 extent in a 200 x 100 panel gives zh = -2.41 and zw = -1.21, so z is -2.41.
    const double z = std::min(zw, zh);
    // Half the depth is taken off as well, so that the front of the box fits and not just its
    // middle: the example, centred at the origin, ends at z = -3.41.
    translation = qel::math::Vector<double, 3>(-extent.centre[0], -extent.centre[1],
                                               z - (extent.size[2] / 2.0 + extent.centre[2]));
    return true;
}

void FitToView::execute()
{
    Extent extent;
    {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        // The lock ends with this block, before the call below waits for the application thread;
        // holding it there could deadlock if that thread wanted the scene.
        qel::scene::SceneLocker lock(scene, qel::scene::SceneLocker::DATA);
        if (!measure(candidates(*scene), extent))
            return;
    }
    // The lambda refers to extent on this stack frame, so the call must not return before the
    // lambda has run.
    qel::util::WorkerDelegate::invokeSync([this, &extent] {
        qel::gui::ScenePanel *panel = activePanel(m_Panel);
        qel::math::Vector<double, 3> translation;
        if (!panel || !cameraTranslation(extent, panel->width(), panel->height(), translation))
            return;
        // The translation was worked out along the unrotated axes, with x as width, y as height
        // and z as depth, so any earlier rotation has to be reset with it.
        panel->setRotation(qel::math::Quaternion<double>(0.0, 0.0, 0.0, 1.0));
        panel->setTranslation(translation[0], translation[1], translation[2]);
        panel->update();
    });
}

} // namespace scene
} // namespace commands
} // namespace qel
