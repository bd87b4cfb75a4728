/*
 * Replays a trajectory result by moving its shown step from a thread of its own. execute claims
 * the single running slot, fixes which result is played and hands over to delayMode or
 * animationMode, which check their parameters against the step count and start the PlaybackLoop.
 * The loop calls back through the hooks set in the constructor, and these reach the results by
 * invokeSync on the application thread. Result and mode events arrive in modeChanged, which aborts
 * the play-back in the slot and then sets whether this command is enabled.
 */
#include "menrith/commands/play/PlayTrajectory.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "menrith/commands/Refusal.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/PlayTrajectoryWidgetFactory.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QKeySequence>

#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

using qel::trajectory::TrajectoryHandler;
namespace trajectoryevents = qel::events::trajectory;

namespace {

const char *const Category = "Trajectory";

/// The number of steps of the result the mode selects (application thread).
size_t stepsOf(bool advanced)
{
    // Written through a reference on the application thread; the call waits for the lambda, so the
    // local is set and still alive when it is returned.
    size_t count = 0;
    qel::util::WorkerDelegate::invokeSync([&count, advanced] {
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        count = advanced ? controller->getAdvancedTrajectoryInfo()->stepCount()
                         : controller->getTrajectoryInfo()->stepCount();
    });
    return count;
}

// The step the selected result stands on. A play-back starts there, so it goes on from what the
// user sees.
quint64 shownStep(bool advanced)
{
    quint64 n = 0;
    qel::util::WorkerDelegate::invokeSync([&n, advanced] {
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        n = advanced ? controller->getAdvancedTrajectoryInfo()->getPosition()
                     : controller->getTrajectoryInfo()->getPosition();
    });
    return n;
}

/// The running play-back's guard: the slot is free again on every way out.
struct RunningSlot
{
    std::atomic<PlayTrajectory *> &slot;
    std::mutex &mutex;
    ~RunningSlot()
    {
        // Waits for a modeChanged that is just aborting this play-back: execute must not return
        // while that call still uses the object.
        std::lock_guard<std::mutex> lock(mutex);
        slot.store(nullptr);
    }
};

} // namespace

const QString PlayTrajectory::CommandName = QStringLiteral("playtrajectory");
bool PlayTrajectory::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&PlayTrajectory::create);
std::atomic<PlayTrajectory *> PlayTrajectory::mp_Running{nullptr};
std::mutex PlayTrajectory::s_RunningMutex;

qel::main::Command *PlayTrajectory::create()
{
    return new PlayTrajectory();
}

PlayTrajectory *PlayTrajectory::running()
{
    return mp_Running.load();
}

PlayTrajectory::PlayTrajectory()
    : Command(new qel::main::CommandDescriptor(tr("Plays the trajectory path"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Trajectory"), 50,
                                                  CommandName, QStringLiteral("Play trajectory path"),
                                                  QIcon(QStringLiteral(":/menrith/image/playtrajectory.png"))))
{
    using qel::main::Parameter;
    // The dialog opens on 25 steps a second, every step shown (a skip of 0 would show one
    // step again and again), and a loop of ten seconds.
    qel::main::ParameterSet delay(0, tr("Delay"));
    auto *milliseconds = new Parameter<int>(QStringLiteral("delay"),
                                            QStringLiteral("The delay between position changes in milliseconds"), QString(), true);
    milliseconds->setDefaultParameterForDefaultGUI(QStringLiteral("40"));
    delay.addParameter(milliseconds);
    auto *skip = new Parameter<int>(QStringLiteral("skip"), QStringLiteral("Skip given positions"), QString(), true);
    skip->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    delay.addParameter(skip);
    addParameterSet(delay);
    // The id picks the branch in execute, and the parameter name is the key animationMode reads,
    // so each has to change in both places.
    qel::main::ParameterSet duration(1, tr("Duration"));
    auto *seconds = new Parameter<double>(QStringLiteral("duration"),
                                          QStringLiteral("The total time of one animation-loop in seconds"), QString(), true);
    seconds->setDefaultParameterForDefaultGUI(QStringLiteral("10"));
    duration.addParameter(seconds);
    addParameterSet(duration);
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")),
                                                    QKeySequence(QStringLiteral("Ctrl+P")));
    // The hooks capture this and read m_Advanced, m_Now and m_Sleep at each call, so what execute
    // or setClock sets later takes effect without building the loop anew.
    PlaybackLoop::Hooks hooks;
    hooks.count = [this] { return stepsOf(m_Advanced); };
    hooks.show = [this](quint64 n) { show(n); };
    // Shared, so the timer lives as long as the hook that holds it. Dividing nanoseconds by 1e6 as
    // a double keeps the fractions: 2,500,000 ns is 2.5 ms.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    hooks.now = [this, timer] { return m_Now ? m_Now() : double(timer->nsecsElapsed()) / 1e6; };
    // mp_Loop is still null while this lambda is made; it is set before a run can call the hook.
    hooks.sleep = [this](qint64 ms) {
        if (m_Sleep)
            m_Sleep(ms);
        else
            mp_Loop->waitFor(ms);
    };
    mp_Loop.reset(new PlaybackLoop(hooks));
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    // Disabled until a result with steps is known. When there is no handler yet, the first of the
    // events registered below brings the update.
    disableCommand(true);
    if (TrajectoryHandler::existingInstance())
        updateEnabled();

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(trajectoryevents::POINTS_CHANGED, this, &PlayTrajectory::modeChanged);
    events->registerEventFunction(trajectoryevents::ADVANCEDPOINTS_CHANGED, this, &PlayTrajectory::modeChanged);
    events->registerEventFunction(trajectoryevents::MODE_CHANGED, this, &PlayTrajectory::modeChanged);
}

PlayTrajectory::~PlayTrajectory()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

QWidget *PlayTrajectory::getCommandWidget()
{
    return qel::gui::trajectory::createPlayTrajectoryWidget(this);
}

void PlayTrajectory::setClock(std::function<double()> now, std::function<void(qint64)> sleep)
{
    m_Now = std::move(now);
    m_Sleep = std::move(sleep);
}

void PlayTrajectory::setPaused(bool paused)
{
    mp_Loop->setPaused(paused);
}

void PlayTrajectory::abort()
{
    Command::abort();
    // Ends a pause or a waitFor at once. A step being shown is finished first, and the loop leaves
    // at its next test of the flag.
    mp_Loop->abort();
}

void PlayTrajectory::show(quint64 n)
{
    // Count and position are handled in one visit to the application thread, so the progress
    // belongs to the list the step was set in.
    size_t count = 0;
    qel::util::WorkerDelegate::invokeSync([this, n, &count] {
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        if (m_Advanced) {
            count = controller->getAdvancedTrajectoryInfo()->stepCount();
            controller->getAdvancedTrajectoryInfo()->setPosition(n);
        } else {
            count = controller->getTrajectoryInfo()->stepCount();
            controller->getTrajectoryInfo()->setPosition(n);
        }
    });
    // Of 25 steps, step 12 gives 48 percent and the last one, step 24, gives 96. An emptied list
    // reports nothing, which also avoids dividing by zero.
    if (count)
        updateProcessed(int(double(n) / double(count) * 100.0));
}

void PlayTrajectory::execute()
{
    PlayTrajectory *none = nullptr;
    // Test and claim are one atomic step, so two threads cannot both win. This relies on refuse
    // leaving the function: a loser that went on to build the guard below would clear the winner's
    // slot.
    if (!mp_Running.compare_exchange_strong(none, this))
        refuse(QStringLiteral("A trajectory is being played already"));
    const RunningSlot slot{mp_Running, s_RunningMutex};

    const TrajectoryHandler::MODE mode = TrajectoryHandler::getInstance()->getSelectedMode();
    if (mode != TrajectoryHandler::SIMPLE && mode != TrajectoryHandler::ADVANCED)
        refuse(QStringLiteral("There is no trajectory result selected to play"));
    // Stays the same for the whole run, as the hooks read it at every step; a mode change aborts
    // the run instead of switching it over.
    m_Advanced = mode == TrajectoryHandler::ADVANCED;
    // Nobody is there to stop an endless play-back: it plays the steps once.
    const bool once = m_PlaysOnce < 0 ? qel::main::Overseer::isUnattended() : m_PlaysOnce == 1;
    mp_Loop->setOnce(once);
    // The chosen branch returns only when the play-back has ended, so the slot stays taken for all
    // of it.
    switch (getSelectedParameterSetId()) {
    case 0:
        delayMode(m_Advanced);
        break;
    case 1:
        animationMode(m_Advanced);
        break;
    default:
        refuse(QStringLiteral("Invalid ParameterSet selected"));
    }
}

QString PlayTrajectory::noStepsText()
{
    return QStringLiteral("There are no trajectory steps to play");
}

void PlayTrajectory::notePlayingOnce()
{
    // Told with the play-back that plays, never with a line refused before it starts.
    if (mp_Loop->isOnce())
        QEL_LOG(qel::log::Warning, Category, "Nobody can stop the play-back in this run: it plays the steps once");
}

void PlayTrajectory::delayMode(bool advanced)
{
    const qel::main::CommandParameters parameters(*this);
    int delay = 0, skip = 0;
    if (!parameters.read(QStringLiteral("delay"), delay) || !parameters.read(QStringLiteral("skip"), skip))
        parameterFailure();
    // Counted before the loop starts, so an empty result is refused instead of ending without a
    // word. With 10 steps a skip of 9 passes the test below and 10 does not.
    const size_t count = stepsOf(advanced);
    if (count == 0)
        refuse(noStepsText());
    // A negative skip, read as unsigned, is always too large.
    if (count <= size_t(quint32(skip)))
        refuse(QStringLiteral("Skip is larger then available positions."));
    notePlayingOnce();
    mp_Loop->runDelay(shownStep(advanced), delay, quint64(quint32(skip)));
}

void PlayTrajectory::animationMode(bool advanced)
{
    const qel::main::CommandParameters parameters(*this);
    double duration = 0;
    if (!parameters.read(QStringLiteral("duration"), duration) || !std::isfinite(duration))
        parameterFailure();
    const size_t count = stepsOf(advanced);
    if (count == 0)
        refuse(noStepsText());
    // The time for one pass is shared out evenly: 10 seconds over 250 steps gives 40 ms a step.
    const double stepMs = duration * 1000.0 / double(count);
    // Also catches a zero or negative duration. 10 seconds over 20,000 steps would be 0.5 ms and
    // is refused.
    if (!(stepMs >= 1.0))
        refuse(QString::asprintf("Delay of %f ms is too small", stepMs));
    QEL_LOG(qel::log::Information, Category, "Delay set to: %f ms", stepMs);
    notePlayingOnce();
    mp_Loop->runDuration(shownStep(advanced), stepMs);
}

bool PlayTrajectory::updateEnabled()
{
    TrajectoryHandler *controller = TrajectoryHandler::getInstance();
    switch (controller->getSelectedMode()) {
    case TrajectoryHandler::SIMPLE:
        disableCommand(controller->getTrajectoryInfo()->stepCount() == 0);
        return true;
    case TrajectoryHandler::ADVANCED:
        disableCommand(controller->getAdvancedTrajectoryInfo()->stepCount() == 0);
        return true;
    // The enabled state is left as it was; the false lets modeChanged log the unknown mode.
    default:
        return false;
    }
}

void PlayTrajectory::modeChanged(qel::main::Event *)
{
    {
        // Every instance registers for the events, so the one playing may be another than this.
        // The mutex is held through abort, which keeps the slot from being cleared meanwhile.
        std::lock_guard<std::mutex> lock(s_RunningMutex);
        if (PlayTrajectory *playing = mp_Running.load())
            playing->abort();
    }
    if (!updateEnabled())
        QEL_LOG(qel::log::Warning, Category, "Unknown Mode %d", int(TrajectoryHandler::getInstance()->getSelectedMode()));
}

} // namespace trajectory
} // namespace commands
} // namespace qel
