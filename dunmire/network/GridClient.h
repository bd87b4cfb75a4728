#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>

#include <cstddef>

namespace qel {
namespace io {
namespace network {
class Socket;
}
} // namespace io
namespace scene {
class SceneElement;
}
namespace indentation {
class Grid;
}
namespace commands {
namespace indentation {

/// "gridclient": the peer's side of one shared indentation job, for one accepted
/// connection. It checks the magic and the sender's identifier, makes sure the scene may
/// be replaced (a scene holding anything only with its user's yes; nobody to answer:
/// Ignore), loads the sent project with "loadproject", reads the names and the grid, then
/// computes every point it is sent with the grid-job manager and answers each with the
/// job's XML ("Result"), until "Bye". Everything received is capped and time-limited:
/// names and handshake at 64 KiB and 30 s, the grid within the socket's memory cap and
/// the grid's limits, a point at 1 KiB with five parts, finite numbers and a remaining
/// count within the grid, the wait for a point at 5 minutes. Once the project was loaded,
/// every end clears the scene again. One exchange at a time per process (busy flag,
/// cleared at every end). Not a script command.
///
/// Thread: made on the listener's thread, runs in a thread of its own (mode 3); the
/// connection is taken over by that thread when the run starts.
class DUNMIRE_EXPORT GridClient : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    /// Takes the accepted connection over (the socket object itself is dropped here; its
    /// connection is used by the run's thread).
    explicit GridClient(qel::io::network::Socket *socket);
    ~GridClient() override;

    void execute() override;

    /// Whether an exchange is under way in this process.
    static bool isBusy();

public slots:
    void progress(int percent);

private:
    /// Whether the scene may be replaced: clean, or cleared (after a save) with its user's
    /// yes. Logged when not.
    bool prepareScene();
    /// Answers points until "Bye", a failure or an abort; the number answered.
    int computePoints(qel::io::network::Socket &socket, qel::indentation::Grid &grid,
                       const qel::util::VyrPointer<qel::scene::SceneElement> &moving,
                       const qel::util::VyrPointer<qel::scene::SceneElement> &fixed, std::size_t total);

    /// The descriptor of the taken connection until the run uses it; -1 when none.
    int m_Descriptor = -1;
    QString m_Peer;
};

} // namespace indentation
} // namespace commands
} // namespace qel
