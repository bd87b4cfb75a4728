#pragma once

#include "dunmire/workers/GridWorker.h"

#include "kernel/math/Vector.h"

#include <QString>

namespace qel {
namespace io {
namespace network {
class Socket;
}
} // namespace io
namespace commands {
namespace indentation {

/// "remotegridworker": computes positions of a running job on one peer instance. It
/// connects, sends the magic, this instance's identifier, the run's temporary project,
/// the element names and the grid, then the positions, and merges each returned job
/// through GridManager::importResult. Two positions are with the peer at a time (it
/// answers them in the order sent), so that it computes the next one while this worker
/// reads and merges the last one's result. When a result does not come (connection lost,
/// time-out of max(60 s, 10 x the local mean) per position, a result over 64 MiB or not
/// readable) or is refused, every position the peer holds goes back into the queue for
/// the other workers, and the peer takes no more positions of this run. A failure before
/// the first position holds none. A peer that closes the exchange before any answer (a
/// peer busy with another job closes at once) is told in one console line, "… closed the
/// exchange without an answer: the peer may be busy with another job", in place of the
/// socket's errors (those stay in the log file). Only the grid-job manager creates it; not
/// a script command.
///
/// Thread: its own (mode 3); the socket is made and used there.
class DUNMIRE_EXPORT RemoteGridWorker : public GridWorker
{
    Q_OBJECT

public:
    using Vector4 = qel::math::Vector<double, 4>;

    /// peer: "host", "ipv4" or "host:port"; without a port the manager's listening port.
    RemoteGridWorker(const QString &peer, const QString &projectFile, QSemaphore *positionsDone,
                     qel::indentation::GridJob *job, qel::indentation::PositionQueueHold queue,
                     QSemaphore *workersEnded, const std::atomic<bool> *abort);
    ~RemoteGridWorker() override;

    void execute() override;

    QString getHost() const { return m_Host; }
    quint16 getPort() const { return m_Port; }

public slots:
    void progress(int percent);

private:
    /// Messages 1 to 6; false (logged) when one could not be sent.
    bool sendJob(qel::io::network::Socket &socket);
    /// Positions until the queue is done, an abort or a failure (the positions the peer
    /// held are back in the queue); the number merged.
    int computePositions(qel::io::network::Socket &socket);
    /// Announces the position and sends it; false (logged) when it could not be sent.
    bool sendPosition(qel::io::network::Socket &socket, Vector4 *position, std::size_t total);
    /// The result of the oldest position sent, merged into the run's job; false (logged)
    /// otherwise.
    bool receiveResult(qel::io::network::Socket &socket, Vector4 *position);
    /// Logs the socket's last error with the peer's address.
    void logSocketError(const qel::io::network::Socket &socket) const;
    const std::atomic<bool> &abortFlag() const { return mp_Abort ? *mp_Abort : m_Abort; }

    QString m_Host;
    quint16 m_Port;
    QString m_ProjectFile;
    /// Whether the peer has answered anything (a result) in this exchange.
    bool m_Answered = false;
};

} // namespace indentation
} // namespace commands
} // namespace qel
