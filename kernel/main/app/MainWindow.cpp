#include "kernel/main/app/MainWindow.h"

#include "kernel/main/app/CommandProgressIndicator.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/RunningCommandsControl.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QStatusBar>

namespace qel {
namespace main {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), mp_Workspace(new QMdiArea(this))
{
    setObjectName(QStringLiteral("MainWindow"));
    mp_Workspace->setObjectName(QStringLiteral("Workspace"));
    mp_Workspace->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mp_Workspace->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mp_Workspace);
    setDockNestingEnabled(true);
    statusBar()->addPermanentWidget(new CommandProgressIndicator(this));
    // The user's way to stop a long command: a recording, a trajectory, a play-back.
    statusBar()->addPermanentWidget(new RunningCommandsControl(this));
    resize(1280, 900);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Listeners (saving the project on quit) run before anything is torn down and may
    // keep the window open by ignoring the event.
    emit Overseer::getInstance()->mainWindowClosed(event);
    if (event->isAccepted())
        Overseer::getInstance()->requestQuit();
}

} // namespace main
} // namespace qel
