// The parts of the history handler that run commands: creating a savepoint on request and
// the project hooks that store and read the savepoints.
#include "marrable/HistoryHandler.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Logger.h"
#include "kernel/util/VyrObservedClass.h"
#include "marrable/commands/CreateSavepoint.h"
#include "marrable/commands/HistoryLoad.h"
#include "marrable/commands/HistorySave.h"

#include <QEventLoop>
#include <QMetaObject>

#include <cstdint>

namespace qel {
namespace history {

// A null state word counts as not finished, so observers ignore a notification that carries no
// state.
bool HistoryHandler::isFinishedState(const void *stateWord)
{
    return stateWord && qel::main::Future::isEndState(*static_cast<const uint32_t *>(stateWord));
}

void HistoryHandler::CreateSavepointCommandObserver::update(qel::util::VyrObservedClass *observed, void *data)
{
    if (!isFinishedState(data))
        return;
    // Detaches on the first end state, so the future does not keep a pointer to an observer that
    // lives on the waiting method's stack.
    if (observed)
        observed->detachObserver(this);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Finished = true;
    // Queued, so that an end reported before the loop runs is not lost.
    if (mp_Loop)
        QMetaObject::invokeMethod(mp_Loop, "quit", Qt::QueuedConnection);
}

bool HistoryHandler::CreateSavepointCommandObserver::hasFinished() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Finished;
}

void HistoryHandler::ProjectCommandObserver::update(qel::util::VyrObservedClass *observed, void *data)
{
    if (!isFinishedState(data))
        return;
    if (observed)
        observed->detachObserver(this);
    finish();
}

void HistoryHandler::ProjectCommandObserver::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Done)
            return;
        // Set under the lock, so of several calls only the first goes on to release the event.
        m_Done = true;
    }
    if (mp_Event)
        mp_Event->release();
    m_Finished.notify_all();
}

void HistoryHandler::ProjectCommandObserver::waitForFinish()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is tested before sleeping, so an end reported before this call returns at
    // once.
    m_Finished.wait(lock, [this] { return m_Done; });
}

// Blocks the caller but keeps its thread's events running in a nested loop, so other handlers can
// run before this returns. A line that cannot be interpreted is logged, and observer is then never
// attached.
void HistoryHandler::executeCreateSavepoint(const QString &name, const QStringList &typeNames,
                                            qel::util::VyrObserver *observer)
{
    const QString line = qel::commands::history::CreateSavepoint::buildCommandString(name, typeNames);
    QString error;
    qel::main::Command *command = qel::main::SimpleCommandInterpreter::interpret(line, &error);
    if (!command) {
        QEL_LOG(qel::log::Error, "History", "Could not interpret command %s", qPrintable(line));
        return;
    }

    QEventLoop loop;
    CreateSavepointCommandObserver finished(&loop);
    // Holds the future by its own pointer, because the command belongs to the processor after the
    // call below and may be gone before the future is last used.
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    future->attachObserver(&finished);
    if (observer)
        future->attachObserver(observer);

    // The processor owns the command from here on.
    qel::main::CommandProcessor::getInstance()->processCommand(command, qel::main::Command::InOwnThread, false);
    // Skips the loop when the end is already known; otherwise the queued quit ends it.
    if (!finished.hasFinished() && !future->hasEnded())
        loop.exec();
    future->detachObserver(&finished);
}

// Unlike executeCreateSavepoint, this waits on a condition variable and handles no events
// meanwhile, so the project event's dispatch stays halted until the command ends.
void HistoryHandler::runProjectCommand(qel::main::Command *command, qel::main::Event *event)
{
    ProjectCommandObserver finished(event);
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    // The firer may wait for the event; the hold lasts until the command has ended.
    event->hold();
    // Attached after the hold, because an end state reported from here on releases the event, and
    // that release needs a hold to undo.
    future->attachObserver(&finished);
    const bool started = qel::main::CommandProcessor::getInstance()->processCommand(
        command, command->getExecutionMode(), false);
    // A command that neither started nor ended gets no wait, which might never finish; finish is
    // called directly so that the hold is still released.
    if (started || future->hasEnded())
        finished.waitForFinish();
    else
        finished.finish();
    future->detachObserver(&finished);
}

// The event's data is the project archive. Without one, no command is made and the event is not
// held.
void HistoryHandler::projectSave(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (!archive)
        return;
    runProjectCommand(new qel::commands::history::Save(archive, this), event);
}

void HistoryHandler::projectLoading(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (!archive)
        return;
    // The archive is only passed on, and the wait inside keeps this handler from returning while
    // the command still reads it.
    runProjectCommand(new qel::commands::history::Load(archive), event);
}

} // namespace history
} // namespace qel
