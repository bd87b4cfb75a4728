#pragma once

#include "corrow/CorrowExport.h"

#include <QTcpServer>

namespace qel {
namespace io {
namespace network {

class Socket;

/// A TCP server whose accepted connections are framed-message sockets. Take them with
/// nextPendingSocket(); the taker owns the socket, which has no parent and belongs to the
/// thread that runs the server until the taker moves it.
class CORROW_EXPORT Server : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    /// Logs that nextPendingSocket() is meant, then still hands out the connection.
    QTcpSocket *nextPendingConnection() override;
    /// The next accepted connection; null when none is pending.
    Socket *nextPendingSocket();

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};

} // namespace network
} // namespace io
} // namespace qel
