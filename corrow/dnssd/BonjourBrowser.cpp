/*
 * Runs one DNS-SD browse and turns the library's add and remove replies into a list of records. A
 * successful start leaves its reference in ServiceReference, whose socket notifier calls
 * bonjourSocketReadyRead(); processing the result there runs bonjourBrowseReply(), which edits the
 * list and emits it when a burst ends.
 */
#include "corrow/dnssd/BonjourBrowser.h"

#include "corrow/dnssd/ServiceReference.h"
#include "kernel/util/Logger.h"

namespace qel {
namespace io {
namespace network {

BonjourBrowser::BonjourBrowser(QObject *parent)
    : BonjourBrowser(BonjourAdapter::instanceCopy(), parent)
{
}

BonjourBrowser::BonjourBrowser(const BonjourAdapter &adapter, QObject *parent)
    : QObject(parent)
    , mp_Reference(new ServiceReference(adapter))
{
}

BonjourBrowser::~BonjourBrowser() = default;

void BonjourBrowser::browseForServiceType(const QString &serviceType)
{
    // The reference stays set after a successful start, so a second call is refused with a warning
    // only; after a failed start it is null and another call may try again.
    if (mp_Reference->isSet()) {
        QEL_LOG(log::Warning, "Network", "Already browsing for a servicetype.");
        return;
    }
    const QByteArray type = serviceType.toUtf8();
    dnssd::DNSServiceRef ref = nullptr;
    // Interface 0 means all interfaces and a null domain the default ones; this comes back as the
    // reply's context.
    const BonjourAdapter::DNSServiceErrorType started = mp_Reference->adapter().DNSServiceBrowse(
        &ref, 0, 0, type.constData(), nullptr, &BonjourBrowser::bonjourBrowseReply, this);
    const BonjourAdapter::DNSServiceErrorType result = mp_Reference->watch(started, ref, this);
    if (result != 0)
        emit error(result);
}

void BonjourBrowser::bonjourSocketReadyRead()
{
    const BonjourAdapter::DNSServiceErrorType result = mp_Reference->process();
    if (result != 0)
        emit error(result);
}

void BonjourBrowser::bonjourBrowseReply(dnssd::DNSServiceRef, dnssd::DNSServiceFlags flags, quint32,
                                        dnssd::DNSServiceErrorType errorCode, const char *serviceName,
                                        const char *regtype, const char *replyDomain, void *context)
{
    auto *self = static_cast<BonjourBrowser *>(context);
    if (errorCode != 0) {
        emit self->error(errorCode);
        return;
    }
    const BonjourRecord record(serviceName, regtype, replyDomain);
    if (flags & dnssd::kDNSServiceFlagsAdd) {
        // A service may be added once per interface, so a record already listed is kept once.
        if (!self->m_Records.contains(record))
            self->m_Records.append(record);
    } else {
        self->m_Records.removeAll(record);
    }
    // Three replies of which the first two carry MoreComing cause one signal, after the third.
    if (!(flags & dnssd::kDNSServiceFlagsMoreComing))
        emit self->currentBonjourRecordsChanged(self->m_Records);
}

} // namespace network
} // namespace io
} // namespace qel
