/*
 * Sets the overlay colour of one time step of a model, either from a command line or through a
 * dock opened from the scene tree. The command line goes through execute, which checks the values
 * and writes the colour into the model's collision groups. The menu action goes through openWindow
 * instead, which keeps one window per focused model in m_Windows. The lock event, the destructor
 * and the windows themselves work on that same map.
 */
#include "kestovar/gui/commands/SetModelTimestepColor.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCoreApplication>
#include <QIcon>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroups;
using qel::collision::Handler;
using qel::main::CommandDescriptor;
using qel::main::CommandGUIDescriptor;
using qel::main::Parameter;
using qel::main::ParameterSet;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {
// Name is initialised after this line, so the factory function must not be called during
// registration, only later.
const bool s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SetModelTimestepColor(); });
const QString Name = QStringLiteral("setelementtimestepcolor");
} // namespace

SetModelTimestepColor::SetModelTimestepColor()
    : SceneCommand(new CommandDescriptor(
                       QStringLiteral("Sets the color of the collisiongroups of a timestep for a specified element"), Name),
                   new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"), 140, Name,
                                            QCoreApplication::translate("kestovar", "Element timestep color"),
                                            QIcon(QStringLiteral(":/kestovar/image/elementtimestepcolor.png"))))
{
    m_CommandExecution = InCommandThread;
    ParameterSet set(0);
    // The parameter names here must match the keys that execute reads.
    set.addParameter(new Parameter<QString>(QStringLiteral("name"),
                                            QStringLiteral("the name of the scene element to change the color value")));
    set.addParameter(new Parameter<int>(QStringLiteral("timestep"), QStringLiteral("the timestep to change the color value")));
    set.addParameter(new Parameter<int>(QStringLiteral("red"), QStringLiteral("Red as a value between 0-255")));
    set.addParameter(new Parameter<int>(QStringLiteral("green"), QStringLiteral("Green as a value between 0-255")));
    set.addParameter(new Parameter<int>(QStringLiteral("blue"), QStringLiteral("Blue as a value between 0-255")));
    addParameterSet(set);
    getCommandGUIDescriptors().front()->setGUIOpenFunction([this] { openWindow(); });
    auto *events = qel::main::EventManager::getInstance();
    // The command is disabled before the docks are closed, so its action cannot open a new one in
    // between. The docks are widgets, hence the detour through invokeSync. close() drops only the
    // dock and leaves the window in the map, which keeps the loop's iterator valid.
    events->registerEventFunction(qel::events::collision::LOCK_COLLISIONTOOLS,
                                  [this](qel::main::Event *) {
                                      disableCommand(true);
                                      qel::util::WorkerDelegate::invokeSync([this] {
                                          for (auto &entry : m_Windows)
                                              entry.second->close();
                                      });
                                  },
                                  this);
    events->registerEventFunction(qel::events::collision::UNLOCK_COLLISIONTOOLS,
                                  [this](qel::main::Event *) { disableCommand(false); }, this);
    // Gives the action its first enabled state; otherwise it would wait for the next change of
    // focus.
    focusChanged();
}

SetModelTimestepColor::~SetModelTimestepColor()
{
    // The event functions capture this and walk m_Windows, so they are unregistered before the map
    // is emptied.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // Each window leaves the map as it goes.
    while (!m_Windows.empty())
        delete m_Windows.begin()->second;
}

void SetModelTimestepColor::focusChanged()
{
    const SceneElement *focused = m_FocusedElement;
    getCommandGUIDescriptors().front()->enableQAction(focused && focused->getTypeName() == SceneVCGModel::TypeName);
}

void SetModelTimestepColor::openWindow()
{
    if (!qel::scene::GlobalScene::exists())
        return;
    const SceneElement::Handle focused = qel::scene::GlobalScene::get()->getFocusedNode();
    if (!focused)
        return;
    // A reference into the map: a model without a window gets a null slot, which is filled below,
    // and a second call for the same model finds that window again. The window receives the map so
    // that it can take itself out.
    qel::gui::collision::ModelTimestepColorGui *&window = m_Windows[focused];
    if (!window)
        window = new qel::gui::collision::ModelTimestepColorGui(&m_Windows);
    window->openDockWidget();
}

void SetModelTimestepColor::execute()
{
    // A pass already requested may still add a time step, so the wait comes before the step count
    // is read below.
    qel::collision::Handler::awaitRequestedPasses();
    const qel::main::CommandParameters parameters(*this);
    QString name;
    int t = 0, red = 0, green = 0, blue = 0;
    // refuse has to leave execute, because the code after each check relies on it: the element,
    // for one, is dereferenced without another null test.
    if (!parameters.read(QStringLiteral("name"), name) || !parameters.read(QStringLiteral("timestep"), t) ||
        !parameters.read(QStringLiteral("red"), red) || !parameters.read(QStringLiteral("green"), green) ||
        !parameters.read(QStringLiteral("blue"), blue))
        refuse(QStringLiteral("Parameter failure"));
    // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused just as
    // 256 is. QColor needs each part within 0 to 255 to be valid.
    if (unsigned(red) > 255u || unsigned(green) > 255u || unsigned(blue) > 255u)
        refuse(QStringLiteral("Color values can only be set between 0 and 255"));
    const SceneElement::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element)
        refuse(QStringLiteral("Scene element selected does not exist"));
    if (element->getTypeName() != SceneVCGModel::TypeName)
        refuse(QStringLiteral("This is no valid model"));
    CollisionGroups *groups = nullptr;
    // A lookup that throws a qel::Exception counts as a model without groups and ends in the same
    // refusal as a bad step.
    try {
        groups = Handler::getInstance()->getCollisionGroup(element.get());
    } catch (const qel::Exception &) {
        groups = nullptr;
    }
    // Steps count from 0: with 3 collision times, 0 to 2 pass and 3 is refused. The null test
    // comes first because the last condition uses groups.
    if (!groups || t < 0 || size_t(t) >= groups->getCollisionTimes())
        refuse(QStringLiteral("timestep not valid"));
    groups->setOverlayColorTimeT(size_t(t), QColor(red, green, blue, 255));
}

} // namespace collision
} // namespace commands
} // namespace qel
