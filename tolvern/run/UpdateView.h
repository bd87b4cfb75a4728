#pragma once

#include <QString>

namespace tolvern {

/// What the update run shows: the window, or without a screen the headless stand-in.
/// Called from the run's worker thread; implementations hand the work to the GUI thread
/// in call order and return at once.
class UpdateView
{
public:
    virtual ~UpdateView() = default;
    /// 0 to 100, or -1 for busy.
    virtual void setProgress(int percent) = 0;
    /// Bytes of the current download and its size (~0 when unknown); (0, ~0) clears it.
    virtual void setDownloadProgress(quint64 done, quint64 total) = 0;
    virtual void setAbortEnabled(bool enabled) = 0;
    /// The final state: Close; failure says why the update failed, empty when it finished.
    virtual void finish(const QString &failure) = 0;
    /// The final state: Restart, because the channel changed.
    virtual void restartNeeded() = 0;

    /// What every view logs when it takes the final state (GUI thread).
    /// One line: "The update finished", or "The update failed: " and the reason.
    static void logFinish(const QString &failure);
    static void logRestartNeeded();
};

} // namespace tolvern
