#pragma once

#include "kernel/main/panels/DefaultCommandWidget.h"
#include "menrith/MenrithExport.h"

class QPushButton;

namespace qel {
namespace main {
class Command;
}
namespace gui {
namespace trajectory {

/// The running play-back's widget: the framework's status, progress and stop button and a
/// checkable "Pause" button (column 3) that holds and releases the play-back. The button is
/// enabled while the command runs. Application thread.
class MENRITH_EXPORT PlayTrajectoryWidget : public qel::main::DefaultCommandWidget
{
    Q_OBJECT

public:
    explicit PlayTrajectoryWidget(qel::main::Command *command, QWidget *parent = nullptr);
    ~PlayTrajectoryWidget() override;

    QPushButton *getPauseButton() const { return mp_PauseButton; }

protected:
    void commandStarted() override;
    void commandFinished() override;

private slots:
    void pauseClicked(bool paused);

private:
    QPushButton *mp_PauseButton;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
