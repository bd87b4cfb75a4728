/*
 * Announces one service through the DNS-SD library and reports the outcome by signals.
 * registerService() starts the operation and lets ServiceReference watch its socket; when that
 * becomes readable, bonjourSocketReadyRead() processes the result, which runs
 * bonjourRegisterService() to store the record or the error. waitForServiceRegister() only spins
 * an event loop so that this path can run.
 */
#include "corrow/dnssd/BonjourRegistrar.h"

#include "corrow/dnssd/ServiceReference.h"
#include "corrow/dnssd/WaitLoop.h"
#include "kernel/util/Logger.h"

#include <QtEndian>

namespace qel {
namespace io {
namespace network {

BonjourRegistrar::BonjourRegistrar(QObject *parent)
    : BonjourRegistrar(BonjourAdapter::instanceCopy(), parent)
{
}

BonjourRegistrar::BonjourRegistrar(const BonjourAdapter &adapter, QObject *parent)
    : QObject(parent)
    , mp_Reference(new ServiceReference(adapter))
{
}

BonjourRegistrar::~BonjourRegistrar() = default;

QString BonjourRegistrar::errorText() const
{
    return BonjourAdapter::error2String(m_LastError);
}

void BonjourRegistrar::registerService(const BonjourRecord &record, quint16 port)
{
    if (mp_Reference->isSet()) {
        QEL_LOG(log::Warning, "Network", "Already registered a service.");
        return;
    }
    const QByteArray name = record.serviceName.toUtf8();
    // The limit of a DNS label counts UTF-8 bytes, not characters: 32 letters "ä" already make 64.
    // The name is passed on unchanged after the warning.
    if (name.size() > 63)
        QEL_LOG(log::Warning, "Network", "Servicename is to long, %d > 63", int(name.size()));
    const QByteArray type = record.registeredType.toUtf8();
    const QByteArray domain = record.replyDomain.toUtf8();

    dnssd::DNSServiceRef ref = nullptr;
    // The library expects the port in network byte order: 4242 (0x1092) is passed as 0x9210 on a
    // little-endian machine. An empty domain becomes null, which selects the default domains.
    const BonjourAdapter::DNSServiceErrorType started = mp_Reference->adapter().DNSServiceRegister(
        &ref, 0, 0, name.constData(), type.constData(), domain.isEmpty() ? nullptr : domain.constData(), nullptr,
        qToBigEndian<quint16>(port), 0, nullptr, &BonjourRegistrar::bonjourRegisterService, this);
    // A failed start is signalled before registerService() returns, so connect to error()
    // beforehand.
    m_LastError = mp_Reference->watch(started, ref, this);
    if (m_LastError != 0)
        emit error(m_LastError);
}

void BonjourRegistrar::bonjourSocketReadyRead()
{
    const BonjourAdapter::DNSServiceErrorType result = mp_Reference->process();
    if (result != 0) {
        m_LastError = result;
        emit error(result);
    }
}

void BonjourRegistrar::bonjourRegisterService(dnssd::DNSServiceRef, dnssd::DNSServiceFlags,
                                              dnssd::DNSServiceErrorType errorCode, const char *name,
                                              const char *regtype, const char *domain, void *context)
{
    auto *self = static_cast<BonjourRegistrar *>(context);
    self->m_LastError = errorCode;
    if (errorCode != 0) {
        emit self->error(errorCode);
        return;
    }
    // Taken from the reply, not from the request, because the library may have renamed the
    // service.
    self->m_Record = BonjourRecord(name, regtype, domain);
    self->m_Registered = true;
    emit self->serviceRegistered(self->m_Record);
}

bool BonjourRegistrar::waitForServiceRegister(int msecs)
{
    // The confirmation may have come before this call; its signal would not come again and the
    // loop would run until the time-out.
    if (m_Registered)
        return true;
    if (!mp_Reference->isSet())
        return false;
    WaitLoop loop(msecs);
    loop.quitOn(this, &BonjourRegistrar::error);
    loop.quitOn(this, &BonjourRegistrar::serviceRegistered);
    loop.run();
    // An error and a time-out both end the loop with the flag still false.
    return m_Registered;
}

} // namespace network
} // namespace io
} // namespace qel
