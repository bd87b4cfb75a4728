/*
 * Adds a pause button to the default command widget and passes its state to the play-back command.
 * The start and finish hooks post the enabling and disabling of the button, while each click goes
 * straight from pauseClicked to the command.
 */
#include "menrith/gui/PlayTrajectoryWidget.h"
#include "menrith/gui/PlayTrajectoryWidgetFactory.h"

#include "kernel/util/WorkerDelegate.h"
#include "menrith/commands/play/PlayTrajectory.h"

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>

namespace qel {
namespace gui {
namespace trajectory {

PlayTrajectoryWidget::PlayTrajectoryWidget(qel::main::Command *command, QWidget *parent)
    : DefaultCommandWidget(command, parent), mp_PauseButton(new QPushButton(QStringLiteral("Pause"), this))
{
    mp_PauseButton->setCheckable(true);
    mp_PauseButton->setEnabled(false);
    connect(mp_PauseButton, &QPushButton::toggled, this, &PlayTrajectoryWidget::pauseClicked);
    getGridLayout()->addWidget(mp_PauseButton, 0, 3);
}

PlayTrajectoryWidget::~PlayTrajectoryWidget() = default;

void PlayTrajectoryWidget::commandStarted()
{
    DefaultCommandWidget::commandStarted();
    // The posted call may run after the widget is deleted; the QPointer is null by then and the
    // call does nothing. A plain this would dangle.
    QPointer<PlayTrajectoryWidget> self(this);
    qel::util::WorkerDelegate::post([self] {
        if (self)
            self->mp_PauseButton->setEnabled(true);
    });
}

void PlayTrajectoryWidget::commandFinished()
{
    DefaultCommandWidget::commandFinished();
    QPointer<PlayTrajectoryWidget> self(this);
    qel::util::WorkerDelegate::post([self] {
        if (self)
            self->mp_PauseButton->setEnabled(false);
    });
}

void PlayTrajectoryWidget::pauseClicked(bool paused)
{
    // A command of another type makes the cast null, and the click has no effect.
    if (auto *play = dynamic_cast<qel::commands::trajectory::PlayTrajectory *>(getCommand()))
        play->setPaused(paused);
}

QWidget *createPlayTrajectoryWidget(qel::main::Command *command)
{
    return new PlayTrajectoryWidget(command);
}

} // namespace trajectory
} // namespace gui
} // namespace qel
