/*
 * Checks on the calling thread whether there is a screen, then hands the beeps and the alert over
 * together as one call.
 */
#include "menrith/gui/RunFinishedSignal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/WorkerDelegate.h"

#include <QApplication>
#include <QMainWindow>

namespace qel {
namespace gui {
namespace trajectory {

void signalRunFinished()
{
    if (qel::main::Overseer::isHeadless() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    qel::util::WorkerDelegate::invoke([] {
        QApplication::beep();
        QApplication::beep();
        // A duration of 0 keeps the alert going until the window becomes active.
        QApplication::alert(qel::main::Overseer::getInstance()->getMainWindow(), 0);
    });
}

} // namespace trajectory
} // namespace gui
} // namespace qel
