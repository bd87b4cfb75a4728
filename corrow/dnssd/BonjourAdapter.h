#pragma once

#include "corrow/CorrowExport.h"
#include "corrow/dnssd/DnsSdApi.h"

#include <QList>
#include <QString>

#include <memory>

class QLibrary;

namespace qel {
namespace io {
namespace network {

/// The binding to the system's DNS-SD library (any implementation of the Bonjour C
/// interface; on Debian avahi's compatibility library, which talks to avahi-daemon). The
/// library is loaded at run time so that the program runs without it. The process-wide
/// instance is created once on first use (thread-safe) and bound by isAvailable(); the
/// registrar, browser and resolver each keep a copy. Without a bound library every
/// forwarder fails at once with kDNSServiceErr_Unknown (-65537) and nothing blocks.
class CORROW_EXPORT BonjourAdapter
{
public:
    using DNSServiceErrorType = dnssd::DNSServiceErrorType;

    /// A library to try: a base name with an optional major version (negative: none),
    /// or a path.
    struct LibraryName
    {
        QString name;
        int version = -1;
    };

    /// The process-wide adapter, created unbound on first use.
    static BonjourAdapter *getInstance();
    /// True when the process-wide adapter is bound; otherwise tries to bind it now, so a
    /// failed attempt is repeated at the next call.
    static bool isAvailable();
    /// A copy of the process-wide adapter, taken under the lock that guards its binding.
    static BonjourAdapter instanceCopy();
    /// The libraries initialize() tries, in order: "dns_sd", then its version 1 (Debian
    /// installs only libdns_sd.so.1 without the development package), then "dnssd".
    static QList<LibraryName> defaultLibraryNames();

    BonjourAdapter();
    BonjourAdapter(const BonjourAdapter &other);
    BonjourAdapter &operator=(const BonjourAdapter &other);
    ~BonjourAdapter();

    /// Loads the first library of defaultLibraryNames() and resolves the six functions.
    bool initialize();
    /// The same with other candidates (a stand-in library in tests).
    bool initialize(const QList<LibraryName> &candidates);
    bool isBound() const;
    /// The last binding error text.
    QString errorString() const { return m_ErrorString; }
    /// Forgets the library and the functions; the adapter is unbound afterwards.
    void cleanUp();

    static QString error2String(DNSServiceErrorType error);

    void DNSServiceRefDeallocate(dnssd::DNSServiceRef sdRef) const;
    DNSServiceErrorType DNSServiceRegister(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags,
                                           quint32 interfaceIndex, const char *name, const char *regtype,
                                           const char *domain, const char *host, quint16 port, quint16 txtLen,
                                           const void *txtRecord, dnssd::DNSServiceRegisterReply callBack,
                                           void *context) const;
    int DNSServiceRefSockFD(dnssd::DNSServiceRef sdRef) const;
    DNSServiceErrorType DNSServiceProcessResult(dnssd::DNSServiceRef sdRef) const;
    DNSServiceErrorType DNSServiceBrowse(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags,
                                         quint32 interfaceIndex, const char *regtype, const char *domain,
                                         dnssd::DNSServiceBrowseReply callBack, void *context) const;
    DNSServiceErrorType DNSServiceResolve(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags,
                                          quint32 interfaceIndex, const char *name, const char *regtype,
                                          const char *domain, dnssd::DNSServiceResolveReply callBack,
                                          void *context) const;

private:
    QString m_ErrorString;
    /// Shared by the copies; a QLibrary never unloads on destruction, so the functions
    /// stay valid for copies that outlive it.
    std::shared_ptr<QLibrary> mp_Library;
    dnssd::DNSServiceRefDeallocateFn mp_RefDeallocate = nullptr;
    dnssd::DNSServiceRegisterFn mp_Register = nullptr;
    dnssd::DNSServiceRefSockFDFn mp_RefSockFD = nullptr;
    dnssd::DNSServiceProcessResultFn mp_ProcessResult = nullptr;
    dnssd::DNSServiceBrowseFn mp_Browse = nullptr;
    dnssd::DNSServiceResolveFn mp_Resolve = nullptr;
};

} // namespace network
} // namespace io
} // namespace qel
