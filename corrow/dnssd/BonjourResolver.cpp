/*
 * Resolves one DNS-SD record at a time to a port and target host, and optionally to addresses.
 * resolveBonjourRecord() starts the operation; socket activity leads through
 * bonjourSocketReadyRead() to bonjourResolveReply(), which either emits the result or first starts
 * a host look-up that ends in finishConnect(). Both ways queue cleanupResolve(), which frees the
 * reference and emits ready(). A new resolve is accepted only after that.
 */
#include "corrow/dnssd/BonjourResolver.h"

#include "corrow/dnssd/ServiceReference.h"
#include "corrow/dnssd/WaitLoop.h"
#include "kernel/util/Logger.h"

#include <QMetaObject>
#include <QtEndian>

namespace qel {
namespace io {
namespace network {

BonjourResolver::BonjourResolver(bool lookupHost, QObject *parent)
    : BonjourResolver(BonjourAdapter::instanceCopy(), lookupHost, parent)
{
}

BonjourResolver::BonjourResolver(const BonjourAdapter &adapter, bool lookupHost, QObject *parent)
    : QObject(parent)
    , m_LookupHost(lookupHost)
    , mp_Reference(new ServiceReference(adapter))
{
}

BonjourResolver::~BonjourResolver() = default;

QString BonjourResolver::errorText() const
{
    return BonjourAdapter::error2String(m_LastError);
}

void BonjourResolver::resolveBonjourRecord(const BonjourRecord &record)
{
    if (mp_Reference->isSet() || m_LookupPending) {
        QEL_LOG(log::Warning, "Network", "Resolve already in process");
        return;
    }
    // Clears the previous answer, so that resultIsGood() cannot accept an old port after a new
    // resolve has failed.
    m_Service = Service();
    m_LastError = 0;
    const QByteArray name = record.serviceName.toUtf8();
    const QByteArray type = record.registeredType.toUtf8();
    const QByteArray domain = record.replyDomain.toUtf8(); // passed even when empty
    dnssd::DNSServiceRef ref = nullptr;
    const BonjourAdapter::DNSServiceErrorType started = mp_Reference->adapter().DNSServiceResolve(
        &ref, 0, 0, name.constData(), type.constData(), domain.constData(), &BonjourResolver::bonjourResolveReply,
        this);
    // When the start fails no reference is kept, so ready() does not follow this error and another
    // resolve may start at once.
    const BonjourAdapter::DNSServiceErrorType result = mp_Reference->watch(started, ref, this);
    if (result != 0) {
        m_LastError = result;
        emit error(result);
    }
}

void BonjourResolver::bonjourSocketReadyRead()
{
    const BonjourAdapter::DNSServiceErrorType result = mp_Reference->process();
    if (result != 0) {
        m_LastError = result;
        emit error(result);
    } else if (m_LastError != 0) {
        emit error(m_LastError);
    }
}

void BonjourResolver::bonjourResolveReply(dnssd::DNSServiceRef, dnssd::DNSServiceFlags, quint32,
                                          dnssd::DNSServiceErrorType errorCode, const char *, const char *hostTarget,
                                          quint16 port, quint16, const unsigned char *, void *context)
{
    auto *self = static_cast<BonjourResolver *>(context);
    if (errorCode != 0) {
        self->m_LastError = errorCode;
        emit self->error(errorCode);
        // The failed resolve is over: free the reference so that another can start.
        QMetaObject::invokeMethod(self, &BonjourResolver::cleanupResolve, Qt::QueuedConnection);
        return;
    }
    if (self->m_LookupPending)
        return; // a further answer of the same resolve: the first one counts
    // The port arrives in network byte order: the bytes 0x1F 0x90 give 8080.
    self->m_Service.port = qFromBigEndian<quint16>(port);
    self->m_Service.hostTarget = QString::fromUtf8(hostTarget);
    if (self->m_LookupHost) {
        self->m_LookupPending = true;
        // The look-up answers later through the event loop. With self as the receiver, the answer
        // is dropped if the resolver is deleted meanwhile.
        QHostInfo::lookupHost(self->m_Service.hostTarget, self, &BonjourResolver::finishConnect);
    } else {
        emit self->recordResolved(self->m_Service);
        // Queued because ServiceReference::process() is still running with this reference further
        // up the stack; releasing it here would deallocate it during that call.
        QMetaObject::invokeMethod(self, &BonjourResolver::cleanupResolve, Qt::QueuedConnection);
    }
}

void BonjourResolver::finishConnect(const QHostInfo &hostInfo)
{
    // A failed look-up arrives here too: recordResolved() is still emitted, and the error is found
    // in hostInfo.
    m_LookupPending = false;
    m_Service.hostInfo = hostInfo;
    emit recordResolved(m_Service);
    QMetaObject::invokeMethod(this, &BonjourResolver::cleanupResolve, Qt::QueuedConnection);
}

void BonjourResolver::cleanupResolve()
{
    if (!mp_Reference->isSet())
        return; // already cleaned up by an earlier queued call
    // Released before ready() is emitted, so that a connected slot can start the next resolve
    // directly.
    mp_Reference->release();
    emit ready();
}

bool BonjourResolver::resultIsGood() const
{
    // The port is -1 until a reply has come; 0 is no usable port either.
    if (m_Service.port <= 0)
        return false;
    return !m_LookupHost
        || (m_Service.hostInfo.error() == QHostInfo::NoError && !m_Service.hostInfo.addresses().isEmpty());
}

bool BonjourResolver::waitForResolve(int msecs)
{
    // With nothing running the loop is skipped and the last result is judged, so a call after a
    // finished good resolve returns true at once.
    const bool running = mp_Reference->isSet() || m_LookupPending;
    if (running) {
        WaitLoop loop(msecs);
        loop.quitOn(this, &BonjourResolver::error);
        loop.quitOn(this, &BonjourResolver::ready);
        loop.run();
    }
    // A time-out during the look-up leaves the port set, but the pending flag makes the result
    // false.
    return resultIsGood() && !m_LookupPending;
}

} // namespace network
} // namespace io
} // namespace qel
