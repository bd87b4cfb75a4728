// libFuzzer target: the framed-message reader of the network library fed with arbitrary
// peer bytes. The first input byte picks the receive; the rest is what the peer sends
// before it closes the connection. Every receive must end (true or false) without a
// crash, a hang or an allocation sized by the peer.

#include "corrow/socket/Server.h"
#include "corrow/socket/Socket.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <memory>

using qel::io::network::Server;
using qel::io::network::Socket;

namespace {

struct Loopback
{
    Loopback()
    {
        static int argc = 1;
        static char name[] = "frame_reader";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app.reset(new QCoreApplication(argc, argv));
        server.listen(QHostAddress::LocalHost);
    }
    std::unique_ptr<QCoreApplication> app;
    Server server;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Loopback loopback;
    if (size == 0 || !loopback.server.isListening())
        return 0;

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, loopback.server.serverPort());
    if (!peer.waitForConnected(1000) || !loopback.server.waitForNewConnection(1000))
        return 0;
    std::unique_ptr<Socket> framed(loopback.server.nextPendingSocket());
    if (!framed)
        return 0;
    framed->setMaxPayloadSize(1 << 20);
    framed->setMessageTimeout(1000);
    framed->setStallTimeout(1000);

    peer.write(reinterpret_cast<const char *>(data) + 1, qint64(size - 1));
    while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(1000)) {
    }
    peer.disconnectFromHost();

    const Socket::AbortFlag abort{false};
    switch (data[0] % 4) {
    case 0: {
        QString command;
        quint32 length = 0;
        QByteArray payload;
        while (framed->receiveCommand(command, length, abort) && framed->receiveData(payload, length, abort)) {
        }
        break;
    }
    case 1: {
        QByteArray payload;
        framed->receiveValidCommand(QStringLiteral("File"), payload, abort);
        break;
    }
    case 2: {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        framed->receive(QStringLiteral("File"), &target, abort);
        break;
    }
    default: framed->receiveValidCommand(QStringLiteral("Project v0.1"), abort); break;
    }
    return 0;
}
