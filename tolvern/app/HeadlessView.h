#pragma once

#include "tolvern/run/UpdateView.h"

#include <QObject>

namespace tolvern {

class UpdateRun;

/// The view of a run without a screen: the log (standard error) is all there is, and the
/// final state is taken at once: Close ends the program with 0, or 1 after errors;
/// Restart starts the installation's updater and ends with 0 (1 when there is none).
/// The run must be set before it starts; both live until the event loop has ended.
class HeadlessView : public QObject, public UpdateView
{
public:
    void setRun(UpdateRun *run) { mp_Run = run; }

    void setProgress(int) override {}
    void setDownloadProgress(quint64, quint64) override {}
    void setAbortEnabled(bool) override {}
    void finish(const QString &failure) override;
    void restartNeeded() override;

private:
    void exitWith(QString failure);
    void restartNow();

    UpdateRun *mp_Run = nullptr;
};

} // namespace tolvern
