#include "kernel/main/app/MainWindow.h"

#include "kernel/main/app/CommandProgressIndicator.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/RunningCommandsControl.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMdiArea>
#include <QScreen>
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
    // The least size is the window's own (fitScreen), not the layout's: the docks' least
    // sizes add up past a screen's height.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    resize(1280, 900);
    fitScreen();
}

QSize MainWindow::minimumSizeHint() const
{
    const QSize least = QMainWindow::minimumSizeHint();
    const QSize room = roomOnScreen();
    return room.isEmpty() ? least : least.boundedTo(room);
}

QSize MainWindow::roomOnScreen() const
{
    const QScreen *on = screen();
    if (!on)
        return QSize();
    const QSize frame = frameGeometry().size() - geometry().size();
    return (on->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

void MainWindow::fitScreen()
{
    const QSize least = minimumSizeHint();
    if (minimumSize() != least)
        setMinimumSize(least);
    const QSize room = roomOnScreen();
    if (room.isEmpty() || (width() <= room.width() && height() <= room.height()))
        return;
    resize(size().boundedTo(room));
    // Moved as far as needed for the whole frame to lie on the screen.
    const QRect available = screen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveRight(qMin(frame.right(), available.right()));
    frame.moveBottom(qMin(frame.bottom(), available.bottom()));
    frame.moveLeft(qMax(frame.left(), available.left()));
    frame.moveTop(qMax(frame.top(), available.top()));
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // a dock shown, hidden, moved or grown
    case QEvent::ScreenChangeInternal:
    case QEvent::Show:
        fitScreen();
        break;
    default:
        break;
    }
    return handled;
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
