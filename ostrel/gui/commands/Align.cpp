/*
 * Turns the active 3-D view onto a coordinate plane. The base class does all the work: it follows
 * the active panel through events, enables or disables itself to match, and on execute hands the
 * panel a fixed rotation. The subclasses differ only in their texts, their icon and that rotation,
 * which they set once the base constructor has run.
 */
#include "ostrel/gui/commands/Align.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/gui/commands/ActivePanel.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>

#include <cmath>

namespace qel {
namespace commands {
namespace scene {

namespace {

qel::main::CommandGUIDescriptor *planeDescriptor(const char *scriptName, const QString &text, int order,
                                                 const char *icon)
{
    return new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, Align::tr("Scene"), order,
                                               QString::fromLatin1(scriptName), text,
                                               QIcon(QString::fromLatin1(icon)));
}

qel::main::CommandDescriptor *planeDescription(const char *scriptName, const QString &text)
{
    return new qel::main::CommandDescriptor(text, QString::fromLatin1(scriptName));
}

} // namespace

Align::Align(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor)
    : qel::main::Command(descriptor, guiDescriptor)
{
    // The camera belongs to a widget: the command runs where the widgets live.
    m_CommandExecution = InApplicationThread;
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENEPANEL_CHANGED, this,
                                                                  &Align::panelChanged);
    // The thread test comes first, so off the application thread the viewer is not asked and the
    // command starts disabled. No event has arrived yet, so m_Panel is null and the answer comes
    // from the viewer.
    disableCommand(!canAskForActivePanel() || !activePanel(m_Panel));
}

Align::~Align()
{
    // The event manager holds a callback into this object, which must be gone before the object
    // is.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void Align::panelChanged(qel::main::Event *event)
{
    // The event's data is taken as a ScenePanel without a check, so whoever fires this event must
    // pass one or null. Null clears the panel and disables the command.
    m_Panel = event ? static_cast<qel::gui::ScenePanel *>(event->getData()) : nullptr;
    disableCommand(m_Panel.isNull());
}

void Align::execute()
{
    if (qel::gui::ScenePanel *panel = activePanel(m_Panel))
        panel->setRotation(m_Rotation);
}

const char *const AlignXY::CommandName = "alignxy";
const char *const AlignXZ::CommandName = "alignxz";
const char *const AlignYZ::CommandName = "alignyz";
// Initialising these flags registers the factories as a side effect, while the library's static
// objects are built.
bool AlignXY::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&AlignXY::create);
bool AlignXZ::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&AlignXZ::create);
bool AlignYZ::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&AlignYZ::create);

qel::main::Command *AlignXY::create() { return new AlignXY(); }
qel::main::Command *AlignXZ::create() { return new AlignXZ(); }
qel::main::Command *AlignYZ::create() { return new AlignYZ(); }

AlignXY::AlignXY()
    : Align(planeDescription(CommandName, tr("View x-y-plane")),
            planeDescriptor(CommandName, tr("View x-y-plane"), 10, ":/ostrel/image/alignxy.png"))
{
    m_Rotation = qel::math::Quaternion<double>(0.0, 0.0, 0.0, 1.0);
}

AlignXZ::AlignXZ()
    : Align(planeDescription(CommandName, tr("View x-z-plane")),
            planeDescriptor(CommandName, tr("View x-z-plane"), 20, ":/ostrel/image/alignxz.png"))
{
    // The last component is the cosine of half the angle: a turn of 90 degrees uses 45, giving
    // about (0.707, 0, 0, 0.707).
    m_Rotation = qel::math::Quaternion<double>(std::sin(M_PI / 4.0), 0.0, 0.0, std::cos(M_PI / 4.0));
}

AlignYZ::AlignYZ()
    : Align(planeDescription(CommandName, tr("View y-z-plane")),
            planeDescriptor(CommandName, tr("View y-z-plane"), 30, ":/ostrel/image/alignyz.png"))
{
    // The negative half angle of -45 degrees gives about (0, -0.707, 0, 0.707).
    m_Rotation = qel::math::Quaternion<double>(0.0, std::sin(-M_PI / 4.0), 0.0, std::cos(-M_PI / 4.0));
}

} // namespace scene
} // namespace commands
} // namespace qel
