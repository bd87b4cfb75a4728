/*
 * Lends positions of the run to another instance over a socket and merges what comes back.
 * execute() connects, sendJob() transfers everything the peer needs before the first point, and
 * computePositions() then alternates between sendPosition() and receiveResult(). A position counts
 * as done only when its result has been imported; those still held at the end return to the queue
 * for the other workers. m_Answered, set by the first reply, lets execute() tell a peer that
 * closed without answering from one that stopped later.
 */
#include "dunmire/workers/RemoteGridWorker.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/jobs/ReturnedJobReading.h"
#include "dunmire/network/GridProtocol.h"

#include "corrow/socket/Socket.h"
#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <QFile>
#include <QSemaphore>

#include <deque>
#include <memory>

namespace qel {
namespace commands {
namespace indentation {

using qel::indentation::GridJob;
using qel::indentation::GridManager;
using qel::io::network::Socket;
namespace protocol = qel::indentation::protocol;

namespace {

const char *const Category = "Indentation";
/// Longest wait for the peer to close after "Bye".
constexpr int DisconnectWaitMs = 5000;
/// Positions with the peer at a time: it computes one while this worker merges the last.
constexpr std::size_t PositionsInFlight = 2;

} // namespace

RemoteGridWorker::RemoteGridWorker(const QString &peer, const QString &projectFile, QSemaphore *positionsDone,
                                   qel::indentation::GridJob *job, qel::indentation::PositionQueueHold queue,
                                   QSemaphore *workersEnded, const std::atomic<bool> *abort)
    : GridWorker(positionsDone, job, std::move(queue), QStringLiteral("remote grid calculater"),
                 QStringLiteral("remotegridworker"), workersEnded, abort),
      m_ProjectFile(projectFile)
{
    const protocol::PeerAddress address =
        protocol::parsePeerEntry(peer, quint16(GridManager::getInstance()->getListeningPort()));
    m_Host = address.host;
    m_Port = address.port;
}

RemoteGridWorker::~RemoteGridWorker() = default;

void RemoteGridWorker::progress(int percent)
{
    updateProcessed(percent);
}

void RemoteGridWorker::execute()
{
    // Declared before the socket and the console hold, so it is destroyed after them: the manager
    // hears of the end when the connection is already gone.
    ReleaseOnExit ended{mp_WorkersEnded};
    int computed = 0;
    Socket socket;
    // What this exchange logs reaches the console only once it is known whether the peer
    // closed it without an answer: that is told in one line of its own.
    qel::main::ConsoleHold hold;
    const bool connected = socket.connectToHostAndWait(m_Host, m_Port);
    if (!connected) {
        logSocketError(socket);
    } else if (sendJob(socket)) {
        computed = computePositions(socket);
    }
    // A peer that closed the connection cannot take "Bye": its socket is gone.
    const bool peerClosed = socket.error() == QAbstractSocket::RemoteHostClosedError || !socket.isValid();
    // peerClosed is determined before this block because closing the socket from this side makes
    // it invalid as well, and the two cases could no longer be told apart.
    if (connected && !peerClosed && socket.state() == QAbstractSocket::ConnectedState) {
        socket.sendCommand(protocol::ByeCommand);
        socket.disconnectFromHost();
        // disconnectFromHost() can finish at once when nothing is left to write; only a socket
        // still closing is waited for.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(DisconnectWaitMs);
    }
    socket.close();
    if (connected && peerClosed && !m_Answered && !aborted()) {
        const QString told = tr("%1:%2 closed the exchange without an answer: the peer may be busy with another job")
                                 .arg(m_Host)
                                 .arg(m_Port);
        QEL_LOG(qel::log::Notice, Category, "%s", qPrintable(told));
        // The notice above was logged while the hold was on, so dropping the held text discards
        // its console copy too, and toConsole() prints the line once.
        hold.drop();
        qel::commands::project::toConsole(told);
        return;
    }
    // The other endings all come through here, a failed connection included, so the reported count
    // may be 0.
    hold.release();
    qel::commands::project::toConsole(
        tr("%1:%2 computed %n position(s) of the indentation job", nullptr, computed).arg(m_Host).arg(m_Port));
}

void RemoteGridWorker::logSocketError(const Socket &socket) const
{
    QEL_LOG(qel::log::Warning, Category, "%s:%d: %s", qPrintable(m_Host), int(m_Port), qPrintable(socket.errorString()));
}

bool RemoteGridWorker::sendJob(Socket &socket)
{
    const auto failed = [this, &socket] {
        logSocketError(socket);
        return false;
    };
    if (!socket.send(protocol::GridJobCommand, protocol::magicBytes())
        || !socket.sendCommand(protocol::UuidCommand, GridManager::getInstance()->getUuid()))
        return failed();

    updateText(QStringLiteral("Sending project file"));
    QFile project(m_ProjectFile);
    if (!project.open(QIODevice::ReadOnly)) {
        QEL_LOG(qel::log::Warning, Category, "%s: %s", qPrintable(m_ProjectFile), qPrintable(project.errorString()));
        return false;
    }
    // The size is sent as 32 bits. 4294967295 bytes still fit; one byte more would wrap to 0 in
    // the cast below.
    if (project.size() > qint64(0xffffffffu)) {
        QEL_LOG(qel::log::Warning, Category, "The project of %lld bytes is too large to be shared",
                static_cast<long long>(project.size()));
        return false;
    }
    // A direct connection runs the slot inside send() itself, so progress arrives during the
    // transfer without an event loop.
    connect(&socket, &Socket::progress, this, &RemoteGridWorker::progress, Qt::DirectConnection);
    const bool sent = socket.send(protocol::ProjectFileCommand, &project, quint32(project.size()), abortFlag());
    // Cut again at once, so that the small messages that follow do not overwrite the percentage
    // sendPosition() reports.
    disconnect(&socket, &Socket::progress, this, &RemoteGridWorker::progress);
    project.close();
    updateProcessed(-1);
    if (!sent)
        return failed();

    updateText(QStringLiteral("Sending element names"));
    // A null element is sent as an empty name, so the sequence of commands stays the same.
    if (!socket.sendCommand(protocol::MovingNameCommand, mp_MovingElement ? mp_MovingElement->getName() : QString())
        || !socket.sendCommand(protocol::StaticNameCommand, mp_StaticElement ? mp_StaticElement->getName() : QString()))
        return failed();
    updateText(QStringLiteral("Sending grid"));
    if (!socket.send(protocol::GridCommand, protocol::gridDocument(*mp_Grid)))
        return failed();
    return true;
}

int RemoteGridWorker::computePositions(Socket &socket)
{
    const std::size_t total = mp_Grid->getPositions()->size();
    std::deque<Vector4 *> held; // sent, result not merged yet; oldest first
    int computed = 0;
    bool failed = false;
    // With A, B and C queued and no other worker, the first round sends A and B and merges A, the
    // second sends C and merges B, and the third merges C. In the fourth nothing is held, so pop()
    // decides whether the run has more.
    while (!failed && !aborted() && !isAborted()) {
        // Only a worker holding nothing waits for the queue: one holding a position must go
        // on to its result, which the run may be waiting for.
        while (held.size() < PositionsInFlight) {
            Vector4 *position = nullptr;
            if (!(held.empty() ? m_Queue->pop(position) : m_Queue->tryPop(position)))
                break;
            // Held before it is sent, so that a position whose sending fails is also handed back
            // below.
            held.push_back(position);
            if (!sendPosition(socket, position, total)) {
                failed = true;
                break;
            }
        }
        if (failed || held.empty())
            break;
        // Results are matched to positions by order alone, so the oldest one held is the one
        // answered. It leaves the list only after a successful import; a refused one goes back to
        // the queue.
        if (!receiveResult(socket, held.front())) {
            failed = true;
            break;
        }
        held.pop_front();
        ++computed;
    }
    // The other workers compute what the peer held; it takes no more.
    for (Vector4 *position : held) {
        // The event takes back the start announced by sendPosition(). The positions-done semaphore
        // is not released here: that falls to the worker that completes the position.
        m_Queue->push(position);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::POSITION_CALCULATION_UNKNOWN,
                                                          position, mp_Grid);
    }
    return computed;
}

bool RemoteGridWorker::sendPosition(Socket &socket, Vector4 *position, std::size_t total)
{
    const std::size_t waiting = m_Queue->size();
    // Shows how far the whole run's queue is drained, not this peer's share: 150 of 200 waiting
    // give 25 percent. The minimum keeps the unsigned subtraction from wrapping, and an empty grid
    // reports 100.
    updateProcessed(total > 0 ? int(double(total - std::min(waiting, total)) / double(total) * 100.0) : 100);
    emit process(1);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::POSITION_CALCULATION_STARTED,
                                                      position, mp_Grid);
    updateText(QStringLiteral("Sending point"));
    if (socket.sendCommand(protocol::PointCommand, protocol::pointText(*position, waiting)))
        return true;
    // After an abort a failed transfer is expected and is not logged.
    if (!aborted())
        logSocketError(socket);
    return false;
}

bool RemoteGridWorker::receiveResult(Socket &socket, Vector4 *position)
{
    updateText(QStringLiteral("Waiting for remote job"));
    GridManager *manager = GridManager::getInstance();
    socket.setMaxPayloadSize(protocol::MaxResultPayload);
    // The peer starts on a position when it has answered the one before: the wait is
    // per position.
    socket.setMessageTimeout(manager->resultWaitMs());
    QByteArray xml;
    if (!socket.receiveValidCommand(protocol::ResultCommand, xml, abortFlag())) {
        if (!aborted())
            logSocketError(socket);
        return false;
    }
    // Set before the reply is read, so a peer whose answer turns out to be unusable still counts
    // as having answered.
    m_Answered = true;
    QStringList problems;
    std::unique_ptr<GridJob> returned =
        qel::indentation::readReturnedJob(xml, qel::scene::GlobalScene::get()->getRootNode().get(), &problems);
    // Frees the raw reply, so that it does not stay in memory beside the parsed job during the
    // import.
    xml.clear();
    for (const QString &problem : problems)
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(problem));
    if (!returned) {
        QEL_LOG(qel::log::Warning, Category, "Could not load GridJob");
        return false;
    }
    updateText(QStringLiteral("Importing remote result"));
    // The import gets a plain pointer; the returned job stays owned here and goes at the end of
    // this method.
    if (!manager->importResult(returned.get(), position)) {
        QEL_LOG(qel::log::Warning, Category, "The results of %s:%d are refused; it computes no more of this run",
                qPrintable(m_Host), int(m_Port));
        return false;
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                                                      position, mp_Grid);
    // Released only after the import, so a waiting manager finds the results in the job. The
    // failing exits above skip it because their position is computed again.
    mp_PositionsDone->release(1);
    return true;
}

} // namespace indentation
} // namespace commands
} // namespace qel
