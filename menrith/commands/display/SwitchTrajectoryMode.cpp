/*
 * Switches the trajectory controller between its simple and advanced modes through two toolbar
 * entries that share one command. A click runs the command as script text with the mode number,
 * and execute turns that number into the controller's mode. The controller's mode event comes back
 * through modeChanged, so a switch started elsewhere updates the entries too. Script numbers start
 * at 1, whereas the check marks go by the controller's mode values matched against entry
 * positions.
 */
#include "menrith/commands/display/SwitchTrajectoryMode.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "menrith/commands/Refusal.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/ActionState.h"

namespace qel {
namespace commands {
namespace trajectory {

using qel::trajectory::TrajectoryHandler;

const QString SwitchTrajectoryMode::CommandName = QStringLiteral("switchtrajectorymode");
bool SwitchTrajectoryMode::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SwitchTrajectoryMode::create);

qel::main::Command *SwitchTrajectoryMode::create()
{
    return new SwitchTrajectoryMode();
}

// Creates the simple entry first and the advanced one second. This order must agree with the
// controller's mode values, because showMode finds an entry by its position.
SwitchTrajectoryMode::SwitchTrajectoryMode()
    : Command(new qel::main::CommandDescriptor(tr("Shows the advanced collision path setup"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Trajectory"), 40,
                                                  CommandName, tr("Simple mode")))
{
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new qel::main::Parameter<int>(QStringLiteral("mode"), QStringLiteral("1=Simple, 2=Advanced"),
                                                   QString(), true));
    addParameterSet(set);
    addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar,
                                                                tr("Trajectory"), 60, CommandName, tr("Advanced mode")));
    // Both entries have to exist by now: before the second was added, back() would have been the
    // simple one.
    getCommandGUIDescriptors().front()->setGUIOpenFunction([this] { selectSimple(); });
    getCommandGUIDescriptors().back()->setGUIOpenFunction([this] { selectAdvanced(); });
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->setCheckable(true);
    m_CommandExecution = InApplicationThread;
    // Asks only for a controller that already exists, so that building the toolbar does not create
    // one. Without it the simple entry is marked.
    const TrajectoryHandler *controller = TrajectoryHandler::existingInstance();
    showMode(controller ? int(controller->getSelectedMode()) : int(TrajectoryHandler::SIMPLE));
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::trajectory::MODE_CHANGED, this,
                                                                  &SwitchTrajectoryMode::modeChanged);
}

// Ends the subscription to mode events, whose handler is bound to this object.
SwitchTrajectoryMode::~SwitchTrajectoryMode()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SwitchTrajectoryMode::execute()
{
    int mode = 0;
    if (!qel::main::CommandParameters(*this).read(QStringLiteral("mode"), mode))
        parameterFailure();
    // 1 selects simple and 2 advanced; any other number, such as 3, asks for NEITHER and is not
    // rejected here.
    TrajectoryHandler::getInstance()->switchMode(mode == 1   ? TrajectoryHandler::SIMPLE
                                                 : mode == 2 ? TrajectoryHandler::ADVANCED
                                                             : TrajectoryHandler::NEITHER);
}

// Goes through the command text "switchtrajectorymode(1)" instead of calling the controller, so a
// click takes the same route as a script.
void SwitchTrajectoryMode::selectSimple()
{
    qel::main::Overseer::getInstance()->executeNativeCommand(CommandName + QStringLiteral("(1)"));
    // Setting the marks here keeps the entry checked even when it was already selected, whether or
    // not a mode event follows.
    showMode(TrajectoryHandler::SIMPLE);
}

void SwitchTrajectoryMode::selectAdvanced()
{
    qel::main::Overseer::getInstance()->executeNativeCommand(CommandName + QStringLiteral("(2)"));
    showMode(TrajectoryHandler::ADVANCED);
}

// The event carries a pointer to the mode; without data the marks stay as they are.
void SwitchTrajectoryMode::modeChanged(qel::main::Event *event)
{
    if (const auto *mode = static_cast<const TrajectoryHandler::MODE *>(event->getData()))
        showMode(int(*mode));
}

void SwitchTrajectoryMode::showMode(int mode)
{
    int entry = 0;
    // Entries are counted from 0: mode 1 leaves the first unchecked and checks the second. A value
    // that matches no position unchecks both.
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        qel::gui::trajectory::setActionChecked(descriptor, entry++ == mode);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
