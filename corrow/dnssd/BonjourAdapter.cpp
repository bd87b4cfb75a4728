/*
 * Binds a DNS service discovery library at run time and forwards calls to it through function
 * pointers, so the program also starts where no such library is installed. One process-wide
 * adapter is bound on demand by isAvailable, and instanceCopy hands out copies that share its
 * library; both hold the same mutex. Binding is all or nothing: either each needed symbol is
 * resolved or the adapter goes back to its unbound state with a reason in m_ErrorString. Calls on
 * an unbound adapter do nothing or return an error value.
 */
#include "corrow/dnssd/BonjourAdapter.h"

#include <QHash>
#include <QLibrary>

#include <mutex>

namespace qel {
namespace io {
namespace network {

namespace {

const char *const NotInitialized = "Adapter is not initialized.";

/// Guards the binding of the process-wide adapter and the copies taken of it.
std::mutex &instanceMutex()
{
    // Created on first use, so it is ready even for a call made while other static objects are
    // being set up.
    static std::mutex mutex;
    return mutex;
}

// Fn is deduced from the target pointer, so the cast follows its declared type; nothing checks
// that the library's function really has that signature. A missing symbol leaves target null.
template <class Fn>
bool resolveFunction(QLibrary &library, const char *symbol, Fn &target)
{
    target = reinterpret_cast<Fn>(library.resolve(symbol));
    return target != nullptr;
}

} // namespace

// Takes no lock itself: isAvailable and instanceCopy lock before they touch the instance's fields.
BonjourAdapter *BonjourAdapter::getInstance()
{
    static BonjourAdapter instance; // created once, thread-safe
    return &instance;
}

bool BonjourAdapter::isAvailable()
{
    BonjourAdapter *instance = getInstance();
    std::lock_guard<std::mutex> lock(instanceMutex());
    // The bound check comes first because initialize returns false on a bound adapter. After a
    // failure the next call goes through the candidates again.
    return instance->isBound() || instance->initialize();
}

// Does not bind anything: a copy taken before isAvailable has succeeded is unbound and stays so
// when the shared instance is bound later.
BonjourAdapter BonjourAdapter::instanceCopy()
{
    BonjourAdapter *instance = getInstance();
    std::lock_guard<std::mutex> lock(instanceMutex());
    return *instance;
}

QList<BonjourAdapter::LibraryName> BonjourAdapter::defaultLibraryNames()
{
    // Tried in this order; -1 means no version. On Linux the second entry finds libdns_sd.so.1
    // where the unversioned libdns_sd.so is absent.
    QList<LibraryName> names{{QStringLiteral("dns_sd"), -1}, {QStringLiteral("dns_sd"), 1},
                             {QStringLiteral("dnssd"), -1}};
#ifdef Q_OS_WIN
    names.append({QStringLiteral("C:/windows/system32/dnssd.dll"), -1});
#endif
    return names;
}

BonjourAdapter::BonjourAdapter()
{
    cleanUp();
}

// Copies the function pointers along with a shared reference to the library object.
BonjourAdapter::BonjourAdapter(const BonjourAdapter &other) = default;
BonjourAdapter &BonjourAdapter::operator=(const BonjourAdapter &other) = default;

BonjourAdapter::~BonjourAdapter()
{
    cleanUp();
}

bool BonjourAdapter::initialize()
{
    return initialize(defaultLibraryNames());
}

// The search ends at the first candidate that loads: if that one lacks a symbol, binding fails and
// the remaining names are not tried.
bool BonjourAdapter::initialize(const QList<LibraryName> &candidates)
{
    // A second call keeps the existing binding and changes only the error text.
    if (mp_Library) {
        m_ErrorString = QStringLiteral("Library is already initialized.");
        return false;
    }
    auto library = std::make_shared<QLibrary>();
    // Has undefined symbols reported by load(), rather than at the first call into the library.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    bool loaded = false;
    for (const LibraryName &candidate : candidates) {
        if (candidate.version >= 0)
            library->setFileNameAndVersion(candidate.name, candidate.version);
        else
            library->setFileName(candidate.name);
        if (library->load()) {
            loaded = true;
            break;
        }
    }
    QString reason;
    if (loaded) {
        // The pointers are written straight into the members, so a failure halfway leaves some set
        // until cleanUp clears them.
        const char *missing = nullptr;
        if (!resolveFunction(*library, "DNSServiceRefDeallocate", mp_RefDeallocate))
            missing = "DNSServiceRefDeallocate";
        else if (!resolveFunction(*library, "DNSServiceRegister", mp_Register))
            missing = "DNSServiceRegister";
        else if (!resolveFunction(*library, "DNSServiceRefSockFD", mp_RefSockFD))
            missing = "DNSServiceRefSockFD";
        else if (!resolveFunction(*library, "DNSServiceProcessResult", mp_ProcessResult))
            missing = "DNSServiceProcessResult";
        else if (!resolveFunction(*library, "DNSServiceBrowse", mp_Browse))
            missing = "DNSServiceBrowse";
        else if (!resolveFunction(*library, "DNSServiceResolve", mp_Resolve))
            missing = "DNSServiceResolve";
        if (!missing) {
            // Set only once all the symbols are resolved, which is what lets isBound test the
            // library alone.
            mp_Library = library;
            m_ErrorString.clear();
            return true;
        }
        reason = QStringLiteral("Cannot resolve symbol \"%1\" in %2")
                     .arg(QLatin1String(missing), library->fileName());
    } else {
        // Describes the last candidate tried; the errors of earlier ones are overwritten.
        reason = library->errorString();
    }
    // Has to run before the reason is stored, because it resets m_ErrorString to the "not
    // initialized" text.
    cleanUp();
    m_ErrorString = reason;
    return false;
}

bool BonjourAdapter::isBound() const
{
    return mp_Library != nullptr;
}

// Drops only this adapter's reference, so copies that share the library stay bound.
void BonjourAdapter::cleanUp()
{
    mp_Library.reset();
    mp_RefDeallocate = nullptr;
    mp_Register = nullptr;
    mp_RefSockFD = nullptr;
    mp_ProcessResult = nullptr;
    mp_Browse = nullptr;
    mp_Resolve = nullptr;
    m_ErrorString = QString::fromLatin1(NotInitialized);
}

QString BonjourAdapter::error2String(DNSServiceErrorType error)
{
    static const QHash<int, const char *> texts{
        {0, "No error"},
        {-65537, "Unknown error"},
        {-65538, "No such name"},
        {-65539, "No memory"},
        {-65540, "Bad paramter"},
        {-65541, "Bad reference"},
        {-65542, "Bad state"},
        {-65543, "Bad falgs"},
        {-65544, "Unsupported"},
        {-65545, "No initialized"},
        {-65547, "Already registered"},
        {-65548, "Name conflict"},
        {-65549, "Invalid"},
        {-65550, "Firewall"},
        {-65551, "Client library is incompatible with daemon"},
        {-65552, "Bad interface index"},
        {-65553, "Refused"},
        {-65554, "No such record"},
        {-65555, "No authentification"},
        {-65556, "No such key"},
        {-65557, "NAT traversal"},
        {-65558, "Double NAT"},
        {-65559, "Bad time"},
    };
    // Codes outside the table get the fallback: -65548 gives "Name conflict", while -65546, which
    // has no entry, gives "Unknown error code".
    return QString::fromLatin1(texts.value(error, "Unknown error code"));
}

void BonjourAdapter::DNSServiceRefDeallocate(dnssd::DNSServiceRef sdRef) const
{
    // A null reference is skipped, so callers may pass one that was never set up.
    if (mp_RefDeallocate && sdRef)
        mp_RefDeallocate(sdRef);
}

BonjourAdapter::DNSServiceErrorType
BonjourAdapter::DNSServiceRegister(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags, quint32 interfaceIndex,
                                   const char *name, const char *regtype, const char *domain, const char *host,
                                   quint16 port, quint16 txtLen, const void *txtRecord,
                                   dnssd::DNSServiceRegisterReply callBack, void *context) const
{
    // Unbound, the call leaves *sdRef unwritten, so the caller must check the result before using
    // it.
    if (!mp_Register)
        return dnssd::kDNSServiceErr_Unknown;
    // The port goes through unchanged, and the DNS-SD API expects it in network byte order.
    return mp_Register(sdRef, flags, interfaceIndex, name, regtype, domain, host, port, txtLen, txtRecord, callBack,
                       context);
}

int BonjourAdapter::DNSServiceRefSockFD(dnssd::DNSServiceRef sdRef) const
{
    return mp_RefSockFD ? mp_RefSockFD(sdRef) : -1;
}

// Replies reach the callbacks from inside this call, on the calling thread; it blocks if no data
// is waiting on the socket from DNSServiceRefSockFD.
BonjourAdapter::DNSServiceErrorType BonjourAdapter::DNSServiceProcessResult(dnssd::DNSServiceRef sdRef) const
{
    return mp_ProcessResult ? mp_ProcessResult(sdRef) : dnssd::kDNSServiceErr_Unknown;
}

BonjourAdapter::DNSServiceErrorType
BonjourAdapter::DNSServiceBrowse(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags, quint32 interfaceIndex,
                                 const char *regtype, const char *domain, dnssd::DNSServiceBrowseReply callBack,
                                 void *context) const
{
    if (!mp_Browse)
        return dnssd::kDNSServiceErr_Unknown;
    return mp_Browse(sdRef, flags, interfaceIndex, regtype, domain, callBack, context);
}

BonjourAdapter::DNSServiceErrorType
BonjourAdapter::DNSServiceResolve(dnssd::DNSServiceRef *sdRef, dnssd::DNSServiceFlags flags, quint32 interfaceIndex,
                                  const char *name, const char *regtype, const char *domain,
                                  dnssd::DNSServiceResolveReply callBack, void *context) const
{
    if (!mp_Resolve)
        return dnssd::kDNSServiceErr_Unknown;
    return mp_Resolve(sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
}

} // namespace network
} // namespace io
} // namespace qel
