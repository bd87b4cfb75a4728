/*
 * Takes accepted TCP descriptors, wraps each in an unbuffered Socket and queues it on QTcpServer's
 * own pending list. nextPendingSocket() later pops that list and casts back to Socket, so both
 * pending-connection calls draw from the same queue.
 */
#include "corrow/socket/Server.h"

#include "corrow/socket/Socket.h"
#include "kernel/util/Logger.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qel {
namespace io {
namespace network {

QTcpSocket *Server::nextPendingConnection()
{
    QEL_LOG(log::Error, "Network", "Please don't call this method, use nextPendingSocket!");
    return QTcpServer::nextPendingConnection();
}

Socket *Server::nextPendingSocket()
{
    QTcpSocket *connection = QTcpServer::nextPendingConnection();
    if (!connection)
        return nullptr;
    if (auto *socket = qobject_cast<Socket *>(connection))
        return socket;
    // Only this server queues connections; anything else is closed rather than leaked.
    connection->abort();
    connection->deleteLater();
    return nullptr;
}

void Server::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new Socket(nullptr);
    // Attaches the descriptor unbuffered, the same mode connectToHostAndWait() uses for outgoing
    // connections.
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        QEL_LOG(log::Warning, "Network", "Could not take an incoming connection: %s",
                qPrintable(socket->errorString()));
        // The socket was not queued yet, so no other code holds it and it can be deleted directly.
        delete socket;
#ifdef Q_OS_UNIX
        ::close(int(socketDescriptor)); // the descriptor stayed ours
#endif
        return;
    }
    addPendingConnection(socket);
}

} // namespace network
} // namespace io
} // namespace qel
