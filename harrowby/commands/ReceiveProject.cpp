/*
 * Takes a project from one remote peer and loads it in place of the open scene. execute() runs in
 * a thread of its own and goes straight through: listen, accept one connection, read the greeting,
 * the size and the file, ask, then run the load command. The code after a failTransfer() call
 * relies on that call not returning, since it goes on to use the value just rejected. An abort
 * while waiting for a peer ends the run quietly; one during the messages ends it as a failure.
 */
#include "harrowby/commands/ReceiveProject.h"
#include "harrowby/commands/UnsavedWork.h"

#include "corrow/socket/Server.h"
#include "corrow/socket/Socket.h"
#include "harrowby/commands/Load.h"
#include "kernel/main/commands/CommandParameters.h"
#include "harrowby/commands/TransferSupport.h"
#include "harrowby/gui/ProjectQuestions.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/io/WholeWrite.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <memory>

namespace qel {
namespace commands {
namespace project {

namespace {

constexpr const char *LogCategory = "Project";

/// Slices of the wait for a peer, so that an abort is seen soon.
constexpr int AcceptSliceMs = 250;
/// The "Filesize" message carries 8 bytes; anything much larger is not a size.
constexpr quint32 MaxAnnouncementSize = 64;

// transferUnit() picks the unit and puts the scaled number into value. MiB leaves the switch for
// the last return, so a value comes back on every path.
QString sizeText(qint64 size)
{
    qint64 value = 0;
    switch (transferUnit(size, &value)) {
    case TransferUnit::Bytes: return QStringLiteral("%1 Bytes").arg(value);
    case TransferUnit::KiB: return QStringLiteral("%1 KiBytes").arg(value);
    case TransferUnit::MiB: break;
    }
    return QStringLiteral("%1 MiB").arg(value);
}

} // namespace

const QString ReceiveProject::CommandName = QStringLiteral("receiveproject");
bool ReceiveProject::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ReceiveProject::create);

qel::main::Command *ReceiveProject::create()
{
    return new ReceiveProject();
}

ReceiveProject::ReceiveProject()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Receive a project from an remote qel instance"),
                                               CommandName))
{
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    // The set ids are what execute() tells apart: 0 has only the port, 1 adds the consent for runs
    // without a screen.
    qel::main::ParameterSet listen(0);
    listen.addParameter(new qel::main::Parameter<unsigned int>(QStringLiteral("port"), QStringLiteral("Listening port")));
    addParameterSet(listen);
    qel::main::ParameterSet unattended(1);
    unattended.addParameter(
        new qel::main::Parameter<unsigned int>(QStringLiteral("port"), QStringLiteral("Listening port")));
    unattended.addParameter(new qel::main::Parameter<bool>(
        QStringLiteral("loadwithoutscreen"),
        QStringLiteral("Load the received project in a run without a screen, where nobody can be asked")));
    addParameterSet(unattended);
}

void ReceiveProject::progress(int percent)
{
    updateProcessed(percent);
}

void ReceiveProject::execute()
{
    unsigned int port = 0;
    bool loadWithoutAsking = false;
    const qel::main::CommandParameters parameters(*this);
    const int set = parameters.setId();
    // Set 0 leaves loadWithoutAsking at false. In set 1 the flag must be readable, so a bad second
    // argument is a failure and never counts as consent.
    if ((set != 0 && set != 1) || !parameters.read(QStringLiteral("port"), port)
        || (set == 1 && !parameters.read(QStringLiteral("loadwithoutscreen"), loadWithoutAsking)))
        failTransfer(QStringLiteral("Parameter failure!"));
    // The port is narrowed to 16 bits below: 65535 still fits, while 65536 would turn into 0.
    if (port > 65535)
        failTransfer(QStringLiteral("Invalid port %1").arg(port));

    // Declared outside the block, because the server ends with the block while the connection is
    // used until the file has arrived.
    std::unique_ptr<qel::io::network::Socket> socket;
    {
        qel::io::network::Server server;
        if (!server.listen(QHostAddress::Any, quint16(port)))
            failTransfer(QStringLiteral("Could not listen on port: %1 with error %2").arg(port).arg(server.errorString()));
        updateText(QStringLiteral("Listening on port %1").arg(server.serverPort()));
        updateProcessed(-1);
        // Each wait lasts at most 250 ms before the abort flag is looked at again.
        while (!isAborted() && !server.hasPendingConnections())
            server.waitForNewConnection(AcceptSliceMs);
        if (!isAborted())
            socket.reset(server.nextPendingSocket());
        server.close(); // one peer per run
    }
    // No peer was served yet, so this is a plain return and not an error.
    if (isAborted() || !socket)
        return;

    QHostAddress address = socket->peerAddress();
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(ipv4); // an IPv4 peer of the dual-stack listener
    const QString peer = QStringLiteral("%1:%2").arg(address.toString()).arg(socket->peerPort());
    QEL_LOG(qel::log::Information, LogCategory, "Connection for a project transfer from %s", qPrintable(peer));
    // A peer may pause for the time-out at most, and every message must arrive within
    // that time plus its length at the socket's minimum rate.
    socket->setMessageTimeout(PeerTimeoutMs);
    socket->setStallTimeout(PeerTimeoutMs);
    socket->setMaxPayloadSize(MaxAnnouncementSize);
    // From here on the peer is known, so failures of the transfer name it.
    const auto transferFailed = [&peer](const QString &why) {
        failTransfer(QStringLiteral("No project received from %1: %2").arg(peer, why));
    };

    if (!socket->receiveValidCommand(QStringLiteral("Project v0.1"), m_Abort))
        transferFailed(isAborted() ? QStringLiteral("cancelled") : QStringLiteral("it does not offer a project"));
    QByteArray announcement;
    if (!socket->receiveValidCommand(QStringLiteral("Filesize"), announcement, m_Abort))
        transferFailed(isAborted() ? QStringLiteral("cancelled") : QStringLiteral("no file size"));
    // The conversion below reads exactly 8 bytes from the buffer, so a shorter message must not
    // get that far.
    if (announcement.size() < 8)
        transferFailed(QStringLiteral("a file size of %1 bytes instead of 8").arg(announcement.size()));
    // The lowest byte comes first: the bytes 0, 4 and six zeros give 4 * 256 = 1024.
    const qint64 size = qFromLittleEndian<qint64>(announcement.constData());
    // The number is signed, so a size with its top bit set shows up as negative and is refused
    // too. Zero passes.
    if (size < 0 || size > MaxTransferSize)
        transferFailed(QStringLiteral("a file size of %1 bytes is refused").arg(size));

    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/qel_received_XXXXXX.qelproject"));
    if (!file.open())
        failTransfer(file.errorString());
    updateText(QStringLiteral("Receiving file (%1)").arg(sizeText(size)));
    // The direct connection runs progress() inside receive(), in this thread. A queued call would
    // depend on an event loop getting its turn.
    connect(socket.get(), &qel::io::network::Socket::progress, this, &ReceiveProject::progress, Qt::DirectConnection);
    // The frame must carry exactly the announced size: a larger one is refused before a
    // byte of it reaches the disk.
    if (!socket->receive(QStringLiteral("File"), &file, m_Abort, size))
        transferFailed(isAborted() ? QStringLiteral("cancelled") : socket->errorString());
    // The connection is given up before the question below, which may stay open for as long as the
    // user likes.
    socket.reset();
    // Flushing first brings out a failed write, such as on a full disk, with its own reason before
    // the sizes are compared.
    if (!file.flush())
        transferFailed(QStringLiteral("Couldn't store it: %1").arg(qel::io::writeFailure(file)));
    if (file.size() != size)
        transferFailed(QStringLiteral("%1 bytes arrived, %2 were announced").arg(file.size()).arg(size));
    QEL_LOG(qel::log::Information, LogCategory, "Received a project of %lld bytes from %s", size, qPrintable(peer));

    // False means that the user declined: the command ends without an error and the temporary file
    // is removed with it.
    if (!confirmLoading(peer, size, loadWithoutAsking))
        return;
    updateText(QStringLiteral("File received, loading...."));
    updateProcessed(-1);
    // Synchronously: the temporary file goes away when this command ends. The load checks
    // the whole project before it touches the open scene.
    qel::main::Command *load = qel::main::CommandRegistry::getInstance()->create(Load::CommandName);
    if (!load || !load->setParameters({file.fileName()})) {
        // The command has not been run, so it is still deleted here; a null pointer does no harm.
        delete load;
        failTransfer(QStringLiteral("The command %1 is not available").arg(Load::CommandName));
    }
    const bool loaded = runSynchronously(load);
    if (!loaded)
        failTransfer(QStringLiteral("The project received from %1 could not be loaded").arg(peer));
}

bool ReceiveProject::confirmLoading(const QString &peer, qint64 size, bool loadWithoutAsking)
{
    if (qel::main::Overseer::isHeadless()) {
        // Nobody can agree: a refusal ends the command as failed, so a script sees it.
        if (!loadWithoutAsking)
            failTransfer(tr("The project received from %1 was not loaded: without a screen nobody can agree to it "
                    "(\"%2\" with a second argument true loads it)")
                     .arg(peer, CommandName));
        // The load command asks about unsaved work itself, but its question counts as Yes without
        // a screen. This check is what keeps such work from being replaced.
        if (hasUnsavedWork())
            failTransfer(tr("The project received from %1 was not loaded: the open scene has unsaved changes").arg(peer));
        return true;
    }
    using qel::gui::project::ProjectQuestions;
    // No is both the preselected button and the last argument, so replacing the scene takes a
    // deliberate Yes.
    const QMessageBox::StandardButton answer = ProjectQuestions::ask(
        tr("Receive project"),
        tr("A project (%1) arrived from %2. Load it in place of the open scene?").arg(sizeText(size), peer),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        toConsole(tr("The project received from %1 was not loaded").arg(peer));
    return answer == QMessageBox::Yes;
}

} // namespace project
} // namespace commands
} // namespace qel
