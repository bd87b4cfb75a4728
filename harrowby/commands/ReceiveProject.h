#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>

namespace qel {
namespace commands {
namespace project {

/// "receiveproject": listens on a port for one "sendproject" peer, receives its project
/// into a temporary file and loads it with "loadproject".
///
/// The peer is outside input: its messages are capped and time-limited, the announced
/// size must be 8 bytes of a size below 4 GiB and must match the file that arrives, and
/// the file goes through every check of a project opened from disk. The sender's address
/// is logged. The project replaces the open scene only after the user agreed; without a
/// screen nobody can agree, so the project is loaded only when the command says so
/// (parameter set 1, "receiveproject(port, true)") and the open scene has no unsaved
/// changes. Waiting for the peer and every message can be aborted.
class HARROWBY_EXPORT ReceiveProject : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;

    /// Longest wait for the peer's next message once connected, in ms.
    static constexpr int PeerTimeoutMs = 30000;

    ReceiveProject();

    void execute() override;

    static qel::main::Command *create();

public slots:
    void progress(int percent);

private:
    /// Whether the received project may replace the open scene.
    bool confirmLoading(const QString &peer, qint64 size, bool loadWithoutAsking);
};

} // namespace project
} // namespace commands
} // namespace qel
