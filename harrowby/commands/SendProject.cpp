/*
 * Sends a project file over a socket and can save the open project into a temporary file for such
 * a transfer. execute checks the parameters, resolves the host and hands its first address to
 * transferProject, which runs the whole exchange in a fixed order: greeting, size, file bytes,
 * disconnect. Failures in there are logged on the spot and come back as false, which execute turns
 * into one failed command. saveTempProject is a separate step for callers that have no file yet;
 * execute does not call it.
 */
#include "harrowby/commands/SendProject.h"

#include "corrow/socket/Socket.h"
#include "kernel/main/commands/CommandParameters.h"
#include "harrowby/commands/Save.h"
#include "harrowby/commands/TransferSupport.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QUuid>
#include <QtEndian>

namespace qel {
namespace commands {
namespace project {

namespace {

constexpr const char *LogCategory = "Project";

} // namespace

const QString SendProject::CommandName = QStringLiteral("sendproject");
// Registration runs during static initialisation. Keep CommandName defined above it: statics of
// one source file are set up from top to bottom, and the constructor behind create reads that
// name.
bool SendProject::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SendProject::create);

qel::main::Command *SendProject::create()
{
    return new SendProject();
}

SendProject::SendProject()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Sends a project to listening qel instance"), CommandName))
{
    // The name lookup, the connect and the sends block, so the command gets a thread of its own.
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("hostname"), QStringLiteral("Remote hostname")));
    set.addParameter(new qel::main::Parameter<unsigned int>(QStringLiteral("port"), QStringLiteral("Remote port")));
    set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("filename"),
                                                       QStringLiteral("Filename of a project to transfer")));
    addParameterSet(set);
}

void SendProject::progress(int percent)
{
    updateProcessed(percent);
}

void SendProject::execute()
{
    QString hostName;
    unsigned int port = 0;
    QString fileName;
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0 || !parameters.read(QStringLiteral("hostname"), hostName)
        || !parameters.read(QStringLiteral("port"), port) || !parameters.read(QStringLiteral("filename"), fileName))
        failTransfer(QStringLiteral("Parameter failure!"));
    // A port outside 1..65535 would silently become another one when cut to 16 bits.
    if (port == 0 || port > 65535)
        failTransfer(QStringLiteral("Invalid port %1").arg(port));

    // Blocks until the lookup ends. A failed lookup yields an empty address list, so that case is
    // logged here and sent stays false.
    const QHostInfo host = QHostInfo::fromName(hostName);
    bool sent = false;
    if (host.addresses().isEmpty())
        QEL_LOG(qel::log::Warning, LogCategory, "Host %s has no address: %s", qPrintable(hostName),
                qPrintable(host.errorString()));
    else
        sent = transferProject(host.addresses().first(), quint16(port), fileName);
    if (!sent)
        failTransfer(QStringLiteral("Transfer failed!"));
    QEL_LOG(qel::log::Information, LogCategory, "Transfer successfull!");
}

bool SendProject::transferProject(const QHostAddress &address, quint16 port, const QString &fileName)
{
    updateProcessed(-1);
    updateText(QStringLiteral("Connecting to client ") + address.toString());
    qel::io::network::Socket socket;
    if (!socket.connectToHostAndWait(address, port)) {
        QEL_LOG(qel::log::Warning, LogCategory, "Connect to %s failed with error: %s", qPrintable(address.toString()),
                qPrintable(socket.errorString()));
        return false;
    }
    QEL_LOG(qel::log::Notice, LogCategory, "Established a socket connection to %s", qPrintable(address.toString()));
    // A direct connection runs progress in the thread that emits the signal, the one doing the
    // sending, so no event loop is needed to deliver it while that thread is blocked.
    connect(&socket, &qel::io::network::Socket::progress, this, &SendProject::progress, Qt::DirectConnection);

    // Logs the socket's own error and returns false, so each failed step can log and leave in one
    // statement.
    const auto socketFailure = [&socket] {
        QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(socket.errorString()));
        return false;
    };
    if (!socket.sendCommand(QStringLiteral("Project v0.1")))
        return socketFailure();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QEL_LOG(qel::log::Warning, LogCategory, "Could not open project file.");
        return false;
    }
    const qint64 size = file.size();
    // This check must come before the size is cut to 32 bits for the "File" message: 4294967296
    // bytes would otherwise become 0.
    if (size > MaxTransferSize) {
        QEL_LOG(qel::log::Warning, LogCategory, "The project file has %lld bytes; at most %lld can be sent",
                size, MaxTransferSize);
        return false;
    }
    // The buffer may start uninitialized because the conversion fills all eight bytes. A size of
    // 1000 (0x3E8) goes out as E8 03 followed by six zero bytes, whatever the byte order of this
    // machine.
    QByteArray announcement(8, Qt::Uninitialized);
    qToLittleEndian<qint64>(size, announcement.data());
    if (!socket.send(QStringLiteral("Filesize"), announcement))
        return socketFailure();

    qint64 value = 0;
    // transferUnit picks the unit and puts the number to show into value; this affects the status
    // text alone, not what is sent.
    switch (transferUnit(size, &value)) {
    case TransferUnit::Bytes: updateText(QStringLiteral("Transfering project (%1 Bytes) to client").arg(value)); break;
    case TransferUnit::KiB: updateText(QStringLiteral("Transfering project (%1 KiByte) to client").arg(value)); break;
    case TransferUnit::MiB: updateText(QStringLiteral("Transfering project (%1 MiB) to client").arg(value)); break;
    }

    file.seek(0);
    // send returns false for an abort as well as for a socket error, so isAborted decides which of
    // the two is logged.
    if (!socket.send(QStringLiteral("File"), &file, quint32(size), m_Abort)) {
        if (isAborted()) {
            QEL_LOG(qel::log::Warning, LogCategory, "Transfer cancelled");
            return false;
        }
        return socketFailure();
    }
    // disconnectFromHost first lets pending data go out, so the socket may still be closing
    // afterwards. The wait is skipped when it is already unconnected, a state in which Qt does not
    // allow waitForDisconnected.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(qel::io::network::Socket::DefaultStallTimeoutMs);
    socket.close();
    return true;
}

QString SendProject::saveTempProject(bool includeAdditionalData)
{
    // The Id128 form is 32 hex digits without braces or dashes, so it fits into a file name, and a
    // fresh one per call keeps parallel transfers apart.
    const QString fileName = QDir::tempPath() + QStringLiteral("/qel_tmp_")
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".qelproject.tmp");
    const bool saved = runSynchronously(new Save(fileName, includeAdditionalData));
    if (!saved || !QFileInfo::exists(fileName)) {
        QEL_LOG(qel::log::Warning, LogCategory, "Could not save the project into %s for a transfer",
                qPrintable(fileName));
        // Clears whatever may have been left under that name, since the caller gets an empty path
        // and has nothing to clean up.
        QFile::remove(fileName);
        return QString();
    }
    return fileName;
}

} // namespace project
} // namespace commands
} // namespace qel
