// The job's result window: made by the widgets' side of the library, since the job model
// itself holds no widgets.

#include "dunmire/jobs/GridJob.h"

#include "dunmire/gui/jobs/GridJobMainWidget.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/WorkerDelegate.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>

namespace qel {
namespace indentation {

void GridJob::showResults()
{
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        // The caller (a run's command thread) waits until the window is there.
        qel::util::WorkerDelegate::invokeSync([this] { showResults(); });
        return;
    }
    // Programs without widgets (the peers' helpers, console tests) show nothing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (auto *window = qobject_cast<QWidget *>(mp_ResultWindow.data())) {
        window->show();
        window->raise();
        return;
    }
    auto *content = new qel::gui::indentation::GridJobMainWidget(this);
    QMdiSubWindow *window = qel::main::Overseer::getInstance()->getWorkspaceWindow(
        QCoreApplication::translate("qel::indentation::GridJob", "Indentation Results") + QLatin1Char(' ') + m_Name,
        content);
    if (!window) {
        delete content;
        return;
    }
    mp_ResultWindow = window;
    window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    // Closing hides it: the next request shows the same window again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
}

} // namespace indentation
} // namespace qel
