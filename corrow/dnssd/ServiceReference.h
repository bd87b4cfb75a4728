#pragma once

#include "corrow/CorrowExport.h"

#include "corrow/dnssd/BonjourAdapter.h"

#include <QObject>
#include <QSocketNotifier>

#include <poll.h>

namespace qel {
namespace io {
namespace network {

/// One running DNS-SD operation of a registrar, browser or resolver: the library's
/// reference and the notifier that watches its socket in the owner's thread. Release
/// deletes the notifier before it deallocates the reference, so no activation can reach
/// a reference that is gone.
class CORROW_EXPORT ServiceReference
{
public:
    /// Also registers the types of the owners' signals for queued connections and spies.
    explicit ServiceReference(const BonjourAdapter &adapter);
    ~ServiceReference() { release(); }
    ServiceReference(const ServiceReference &) = delete;
    ServiceReference &operator=(const ServiceReference &) = delete;

    const BonjourAdapter &adapter() const { return m_Adapter; }
    bool isSet() const { return m_Ref != nullptr; }
    dnssd::DNSServiceRef get() const { return m_Ref; }

    /// Finishes a start call that returned result: on success watches the library's
    /// socket and connects its activation to Owner::bonjourSocketReadyRead. Returns the
    /// error to report: the start call's, or kDNSServiceErr_Invalid when the library has
    /// no socket for the reference. Call with the reference filled by the start call.
    template <class Owner>
    BonjourAdapter::DNSServiceErrorType watch(BonjourAdapter::DNSServiceErrorType result, dnssd::DNSServiceRef ref,
                                              Owner *owner)
    {
        if (result != dnssd::kDNSServiceErr_NoError)
            return result; // the library filled nothing
        m_Ref = ref;
        const int fd = m_Adapter.DNSServiceRefSockFD(m_Ref);
        if (fd == -1) {
            release();
            return dnssd::kDNSServiceErr_Invalid;
        }
        mp_Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
        QObject::connect(mp_Notifier, &QSocketNotifier::activated, owner, &Owner::bonjourSocketReadyRead);
        return dnssd::kDNSServiceErr_NoError;
    }

    /// Runs the callbacks that are waiting; a failure stops the watch, since a library
    /// whose connection broke would otherwise report it again at every activation.
    ///
    /// Only when the socket really holds data: avahi's compatibility library reads it while
    /// holding the lock its own worker thread needs to write it, so a call after an
    /// activation whose data is gone (a notifier seen twice, as in nested event loops)
    /// would block for ever.
    BonjourAdapter::DNSServiceErrorType process()
    {
        if (mp_Notifier) {
            pollfd ready{int(mp_Notifier->socket()), POLLIN, 0};
            if (::poll(&ready, 1, 0) == 0)
                return dnssd::kDNSServiceErr_NoError; // nothing to read yet
        }
        const BonjourAdapter::DNSServiceErrorType result = m_Adapter.DNSServiceProcessResult(m_Ref);
        if (result != dnssd::kDNSServiceErr_NoError && mp_Notifier)
            mp_Notifier->setEnabled(false);
        return result;
    }

    void release()
    {
        delete mp_Notifier;
        mp_Notifier = nullptr;
        if (m_Ref)
            m_Adapter.DNSServiceRefDeallocate(m_Ref);
        m_Ref = nullptr;
    }

private:
    BonjourAdapter m_Adapter;
    dnssd::DNSServiceRef m_Ref = nullptr;
    QSocketNotifier *mp_Notifier = nullptr;
};

} // namespace network
} // namespace io
} // namespace qel
