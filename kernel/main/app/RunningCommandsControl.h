#pragma once

#include "kernel/KernelExport.h"

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace qel {
namespace main {

/// The main window's stop control: while commands that the user may stop run (a
/// recording, a trajectory, a play-back, a search), the status bar names the latest of
/// them and offers "Stop", which asks it to stop (Command::abort through
/// CommandProcessor::abortRun); with several, the button's menu lists each. Hidden while
/// none runs. Application thread; it follows the processor's signals and keeps only the
/// runs' serials, never the commands.
class KERNEL_EXPORT RunningCommandsControl : public QWidget
{
    Q_OBJECT
public:
    explicit RunningCommandsControl(QWidget *parent = nullptr);

    QToolButton *getStopButton() const { return mp_Stop; }
    QLabel *getTextLabel() const { return mp_Text; }

private slots:
    /// Reads the running commands again and shows them.
    void refresh();

private:
    QLabel *mp_Text;
    QToolButton *mp_Stop;
    QMenu *mp_Menu;
    quint64 m_Latest = 0; ///< serial of the run "Stop" stops
};

} // namespace main
} // namespace qel
