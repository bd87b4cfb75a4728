#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"
#include "menrith/commands/play/PlaybackLoop.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace trajectory {

/// "playtrajectory(delay, skip)" and "playtrajectory(duration)": replays the selected result
/// (simple or advanced) from the step it shows, over and over, until aborted: every skip-th
/// step with delay ms between them, or one pass in duration seconds (steps skipped where the
/// scene falls behind). Only moves the result's shown step; the results stay as they are.
///
/// Runs in a thread of its own; steps are shown on the application thread, one at a time,
/// waited for. One play-back at a time: a second one is refused. Where nobody can stop it
/// (Overseer::isUnattended) it plays the steps once. A change of the points,
/// the triangles or the mode aborts a running play-back. Pause (the command widget's button,
/// application thread) holds the loop; an abort ends a pause and a wait at once.
class MENRITH_EXPORT PlayTrajectory : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(PlayTrajectory)

public:
    static const QString CommandName; ///< "playtrajectory"
    static bool m_Registered;

    PlayTrajectory();
    ~PlayTrajectory() override;
    void execute() override;
    void abort() override;
    QWidget *getCommandWidget() override;
    static qel::main::Command *create();

    void setPaused(bool paused);
    bool isPaused() const { return mp_Loop->isPaused(); }
    /// The play-back running now, null when none (for tests and the widget).
    static PlayTrajectory *running();

    /// The hooks a play-back takes its time and waits from (default: the steady clock and
    /// an abortable wait). For tests; set before execute.
    void setClock(std::function<double()> now, std::function<void(qint64)> sleep);
    /// Whether the play-back plays the steps once instead of until it is stopped (default:
    /// once exactly where nobody can stop it). For tests; set before execute.
    void setPlaysOnce(bool once) { m_PlaysOnce = once ? 1 : 0; }

private:
    /// Shows step n of the selected result on the application thread, with the progress.
    void show(quint64 n);
    static QString noStepsText();
    /// Logs, when the play-back plays its steps once because nobody can stop it, that it does.
    void notePlayingOnce();
    void delayMode(bool advanced);
    void animationMode(bool advanced);
    void modeChanged(qel::main::Event *event);
    /// Enabled exactly while the selected result has steps; false for an unknown mode.
    bool updateEnabled();

    std::unique_ptr<PlaybackLoop> mp_Loop;
    bool m_Advanced = false;
    std::function<double()> m_Now;
    std::function<void(qint64)> m_Sleep;
    int m_PlaysOnce = -1; ///< -1: as the run is attended

    static std::atomic<PlayTrajectory *> mp_Running;
    /// Held while mp_Running is cleared and while another thread aborts it, so an abort
    /// never reaches a play-back that has ended.
    static std::mutex s_RunningMutex;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
