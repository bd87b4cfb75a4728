/*
 * Takes in peers' indentation jobs over TCP and hands a command for each accepted connection to
 * the command processor. listen() creates both servers, then logs the addresses and announces the
 * service; those two steps come last because they read the servers' state. Both newConnection
 * signals end in takeConnection(), which drains the server that fired. The server pointers double
 * as the started flag: listen() sets them and stop() nulls them, so a restart has to go through
 * stop().
 */
#include "dunmire/network/Listener.h"

#include "dunmire/network/GridClient.h"
#include "dunmire/network/NetworkSettings.h"

#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourRecord.h"
#include "corrow/dnssd/BonjourRegistrar.h"
#include "corrow/socket/Server.h"
#include "corrow/socket/Socket.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/Logger.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace qel {
namespace indentation {

namespace {
const char *const Category = "Indentation";
constexpr int AnnouncementWaitMs = 3000;
} // namespace

Listener::Listener(unsigned int port, QObject *parent) : QObject(parent), m_Port(port) {}

Listener::~Listener()
{
    stop();
}

QString Listener::serviceName(const QString &hostName, unsigned int port)
{
    // The first arg() fills the lowest marker, %1, although it stands last in the text; the port
    // then fills %2. Host "lab1" and port 65432 give "QEL Indentation Service (65432) on lab1".
    return QStringLiteral("QEL Indentation Service (%2) on %1").arg(hostName).arg(port);
}

bool Listener::isListening() const
{
    return (mp_ServerV6 && mp_ServerV6->isListening()) || (mp_ServerV4 && mp_ServerV4->isListening());
}

void Listener::listen()
{
    // Tests for existing servers, not listening ones: after a failed attempt the objects stay, so
    // another call does nothing until stop() has run.
    if (mp_ServerV6 || mp_ServerV4)
        return;
    mp_ServerV6 = new qel::io::network::Server();
    connect(mp_ServerV6, &QTcpServer::newConnection, this, &Listener::incomingConnectionV6);
    // The port has to fit 16 bits, as the cast keeps only the low ones: 70000 would become 4464. A
    // failure is logged and the IPv4 server is still tried.
    if (mp_ServerV6->listen(QHostAddress::Any, quint16(m_Port)))
        QEL_LOG(qel::log::Information, Category, "Listening for remote jobs on AnyIPv6 port %d", int(m_Port));
    else
        QEL_LOG(qel::log::Notice, Category, "Listen (IPv6) failed with error: %s", qPrintable(mp_ServerV6->errorString()));

    mp_ServerV4 = new qel::io::network::Server();
    connect(mp_ServerV4, &QTcpServer::newConnection, this, &Listener::incomingConnectionV4);
    if (mp_ServerV4->listen(QHostAddress::AnyIPv4, quint16(m_Port)))
        QEL_LOG(qel::log::Information, Category, "Listening for remote jobs on AnyIPv4 port %d", int(m_Port));
    else
        QEL_LOG(qel::log::Warning, Category, "Listen (IPv4) failed with error: %s", qPrintable(mp_ServerV4->errorString()));

    logAddresses();
    announce();
}

void Listener::logAddresses()
{
    // Both servers are dereferenced unchecked, so this may run only after listen() has created
    // them.
    const bool v4 = mp_ServerV4->isListening();
    const bool v6 = mp_ServerV6->isListening();
    bool linkLocal = false;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            const bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            const bool isV6 = address.protocol() == QAbstractSocket::IPv6Protocol;
            // An address is listed only if the server of its own family listens; with just the
            // IPv6 server up, IPv4 entries are left out.
            if ((isV4 && v4) || (isV6 && v6))
                QEL_LOG(qel::log::Notice, Category, "%s : %s", qPrintable(interface.humanReadableName()),
                        qPrintable(address.toString()));
            // Upper-casing makes the prefix match whatever case the text uses. The flag is only
            // noted here, so several such addresses lead to a single hint after the loops.
            if (isV6 && v6 && address.toString().toUpper().startsWith(QLatin1String("FE80")))
                linkLocal = true;
        }
    }
    if (linkLocal)
        QEL_LOG(qel::log::Notice, Category,
                "IPv6 Link-Local adresse(s) where detected (starting with FE80). If you want to use them, you must "
                "specifiy the outgoing interface on the client list.");
}

void Listener::announce()
{
    if (!isListening() || !qel::io::network::BonjourAdapter::isAvailable())
        return;
    QEL_LOG(qel::log::Notice, Category, "Announcing QEL service to the local network");
    mp_Registrar = new qel::io::network::BonjourRegistrar();
    mp_Registrar->registerService(
        qel::io::network::BonjourRecord(serviceName(QHostInfo::localHostName(), m_Port), network::ServiceType, QString()),
        quint16(m_Port));
    // A failed registration keeps the registrar too; stop() releases it either way.
    if (!mp_Registrar->waitForServiceRegister(AnnouncementWaitMs))
        QEL_LOG(qel::log::Warning, Category, "Registerering service failed: %s", qPrintable(mp_Registrar->errorText()));
}

void Listener::stop()
{
    // Iterates over the addresses of the members so that the loop can null them. That makes a
    // second stop() harmless and lets listen() start afresh. close() ends listening at once, while
    // deleteLater() leaves the deletion to the event loop.
    for (qel::io::network::Server **server : {&mp_ServerV4, &mp_ServerV6}) {
        if (!*server)
            continue;
        (*server)->close();
        (*server)->deleteLater();
        *server = nullptr;
    }
    if (mp_Registrar) {
        mp_Registrar->deleteLater();
        mp_Registrar = nullptr;
    }
}

void Listener::incomingConnectionV4()
{
    takeConnection(mp_ServerV4);
}

void Listener::incomingConnectionV6()
{
    takeConnection(mp_ServerV6);
}

void Listener::takeConnection(qel::io::network::Server *server)
{
    // The slots are public and the pointer is null before listen() and after stop().
    if (!server)
        return;
    // One signal may stand for several waiting connections, so the loop takes sockets until none
    // is left.
    while (qel::io::network::Socket *socket = server->nextPendingSocket()) {
        auto *client = new qel::commands::indentation::GridClient(socket);
        // No pointer to the command is kept here; the command itself names the mode it is run in.
        qel::main::CommandProcessor::getInstance()->processCommand(client, client->getExecutionMode(), false);
    }
}

} // namespace indentation
} // namespace qel
