#pragma once

#include "tolvern/gui/ProgressBase.h"
#include "tolvern/run/UpdateView.h"

#include <QWidget>

#include <memory>

namespace vyr {
class TaskBar;
}

namespace tolvern {

class UpdateRun;

/// The updater's window: the notice, the progress with its Abort button, the coloured log
/// and the current download's line. Calls from the run's worker are posted to the GUI
/// thread as function events, in call order. The run must be set before it starts; the
/// window outlives it.
class ProgressWindow : public QWidget, public UpdateView
{
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ProgressWindow() override;

    void setRun(UpdateRun *run) { mp_Run = run; }
    /// "Update Tool (%1)" for a name, "tolvern" for none; the notice names it.
    void setName(QString name);

    void setProgress(int value) override;
    void setDownloadProgress(quint64 done, quint64 total) override;
    void setAbortEnabled(bool enabled) override;
    void finish(const QString &failure) override;
    void restartNeeded() override;

    const Ui::ProgressBase &form() const { return m_Ui; }
    vyr::TaskBar *taskBar() const { return mp_TaskBar; }

public slots:
    /// Asks the run to stop at its next check point.
    void abort();
    /// Starts the installation's updater and closes the window.
    void restart();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private:
    void applyFinish(QString failure);
    void applyRestartNeeded();
    void applyProgress(int value);
    void applyDownloadProgress(quint64 done, quint64 total);
    void applyAbortEnabled(bool enabled);
    void replaceButtonAction(const QString &text);

    Ui::ProgressBase m_Ui;
    QString m_NoticeTemplate;
    UpdateRun *mp_Run = nullptr;
    vyr::TaskBar *mp_TaskBar = nullptr;
};

} // namespace tolvern
