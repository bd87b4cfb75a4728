#include "tolvern/app/HeadlessView.h"

#include "tolvern/run/UpdateRun.h"
#include "vyr/updater/event/FunctionEvent.h"

#include <QCoreApplication>

namespace tolvern {

using vyr::event::AbstractFunctionEvent;
using vyr::event::FunctionEvent;

// Always posted, also from the GUI thread: a run that fails its start checks finishes
// before the event loop is running, and only a running loop can be ended.
void HeadlessView::finish(const QString &failure)
{
    AbstractFunctionEvent::post(new FunctionEvent<HeadlessView, QString>(this, &HeadlessView::exitWith, failure));
}

void HeadlessView::restartNeeded()
{
    AbstractFunctionEvent::post(new FunctionEvent<HeadlessView>(this, &HeadlessView::restartNow));
}

void HeadlessView::exitWith(QString failure)
{
    logFinish(failure);
    QCoreApplication::exit(failure.isEmpty() ? 0 : 1);
}

void HeadlessView::restartNow()
{
    logRestartNeeded();
    QCoreApplication::exit(mp_Run && mp_Run->restart() ? 0 : 1);
}

} // namespace tolvern
