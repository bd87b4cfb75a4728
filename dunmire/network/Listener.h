#pragma once

#include "dunmire/DunmireExport.h"

#include <QObject>
#include <QString>

namespace qel {
namespace io {
namespace network {
class BonjourRegistrar;
class Server;
} // namespace network
} // namespace io
namespace indentation {

/// Accepts peers' indentation jobs: a server on the dual-stack any-address and one on the
/// IPv4 any-address, both on the port, and the DNS-SD announcement "QEL Indentation Service
/// (<port>) on <host>" of type "_qelindentation._tcp". Each accepted connection becomes one
/// "gridclient" command in a thread of its own.
///
/// Owner: the grid-job manager, which makes, restarts and stops it from the network
/// settings. Thread: the application thread (the servers' signals and the announcement's
/// replies arrive through its event loop).
class DUNMIRE_EXPORT Listener : public QObject
{
    Q_OBJECT

public:
    explicit Listener(unsigned int port, QObject *parent = nullptr);
    ~Listener() override;

    /// Starts both servers, logs the addresses they serve and announces the service when a
    /// DNS-SD library is there and a server listens (waiting up to 3000 ms for the
    /// confirmation). The listener keeps running whatever failed.
    void listen();
    /// Closes both servers and withdraws the announcement; the objects go later.
    void stop();

    unsigned int getPort() const { return m_Port; }
    /// Whether the dual-stack or the IPv4 server listens.
    bool isListening() const;
    /// The announced service name for the host and port.
    static QString serviceName(const QString &hostName, unsigned int port);

public slots:
    void incomingConnectionV4();
    void incomingConnectionV6();

private:
    void takeConnection(qel::io::network::Server *server);
    void logAddresses();
    void announce();

    qel::io::network::Server *mp_ServerV6 = nullptr;
    qel::io::network::Server *mp_ServerV4 = nullptr;
    unsigned int m_Port;
    qel::io::network::BonjourRegistrar *mp_Registrar = nullptr;
};

} // namespace indentation
} // namespace qel
