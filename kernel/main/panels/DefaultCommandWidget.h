#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Future.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"

#include <QWidget>
#include <mutex>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qel {
namespace main {

class Command;

/// Shows a running command: its status text, its progress and a stop button, in a grid
/// whose row 0 holds them in columns 0 to 2 (subclasses add their own controls from
/// column 3 on). It watches the command's future: commandStarted and commandFinished are
/// called when the run starts and ends, on the thread that changes the state (override
/// them with care: widgets must be touched on the application thread only; the base
/// versions hand themselves over). The widget never owns the command and forgets it
/// when the run ends.
class KERNEL_EXPORT DefaultCommandWidget : public QWidget, public util::VyrObserver
{
    Q_OBJECT
public:
    explicit DefaultCommandWidget(Command *command, QWidget *parent = nullptr);
    ~DefaultCommandWidget() override;

    /// The command while it runs, null afterwards.
    Command *getCommand() const;
    QGridLayout *getGridLayout() const { return mp_Layout; }
    QPushButton *getStopButton() const { return mp_StopButton; }
    QProgressBar *getProgressBar() const { return mp_Progress; }
    QLabel *getTextLabel() const { return mp_Text; }

    void update(util::VyrObservedClass *observed, void *data) override;

public slots:
    virtual void updateText(const QString &text);
    void updateProcessed(int percent);

protected:
    virtual void commandStarted();
    virtual void commandFinished();
    /// Shows the stop button when the command can be stopped.
    virtual void initStopButton();

private slots:
    void stopClicked();

private:
    mutable std::mutex m_CommandMutex;
    Command *mp_Command;
    bool m_Abortable;
    util::VyrPointer<Future> m_Future;
    QGridLayout *mp_Layout;
    QLabel *mp_Text;
    QProgressBar *mp_Progress;
    QPushButton *mp_StopButton;
};

} // namespace main
} // namespace qel
