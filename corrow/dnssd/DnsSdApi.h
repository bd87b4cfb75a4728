/*
 * Declares the handle, flags, error codes and function types needed to call a DNS-SD library
 * without its own header. A start function (register, browse or resolve) fills a DNSServiceRef and
 * takes a reply callback with a context pointer, which the callback gets back. The caller then
 * watches the descriptor from DNSServiceRefSockFDFn, calls DNSServiceProcessResultFn when it is
 * readable to run the callback, and ends with DNSServiceRefDeallocateFn. Parameter order, widths
 * and C linkage must match the library's, since the compiler cannot check a symbol resolved at run
 * time.
 */
#pragma once

// The few types of the DNS-SD C interface that the adapter binds at run time. The
// library is loaded with QLibrary, so only the shapes of its functions are needed here.

#include <cstdint>

namespace qel {
namespace io {
namespace network {
namespace dnssd {

// Left incomplete on purpose of the interface: code here can hold and pass the pointer but not
// look inside, as the library owns the contents.
struct ServiceRefOpaque;
/// One running operation (registration, browse, resolve) of the DNS-SD library.
using DNSServiceRef = ServiceRefOpaque *;
using DNSServiceFlags = std::uint32_t;
using DNSServiceErrorType = std::int32_t;

/// Flags of the replies.
enum : DNSServiceFlags { kDNSServiceFlagsMoreComing = 0x1, kDNSServiceFlagsAdd = 0x2 };

// The fixed underlying type lets these values be returned and compared as DNSServiceErrorType
// without a cast.
enum : DNSServiceErrorType {
    // Callers test for a result other than 0, so this value must stay 0.
    kDNSServiceErr_NoError = 0,
    // Also the result of the adapter's forwarders while no library is bound.
    kDNSServiceErr_Unknown = -65537,
    // Also returned by ServiceReference::watch() when the library gives -1 as the socket.
    kDNSServiceErr_Invalid = -65549
};

extern "C" {
using DNSServiceRegisterReply = void (*)(DNSServiceRef sdRef, DNSServiceFlags flags, DNSServiceErrorType errorCode,
                                         const char *name, const char *regtype, const char *domain, void *context);
using DNSServiceBrowseReply = void (*)(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                       DNSServiceErrorType errorCode, const char *serviceName, const char *regtype,
                                       const char *replyDomain, void *context);
using DNSServiceResolveReply = void (*)(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                        DNSServiceErrorType errorCode, const char *fullname, const char *hosttarget,
                                        std::uint16_t port, std::uint16_t txtLen, const unsigned char *txtRecord,
                                        void *context);

using DNSServiceRefDeallocateFn = void (*)(DNSServiceRef sdRef);
using DNSServiceRegisterFn = DNSServiceErrorType (*)(DNSServiceRef *sdRef, DNSServiceFlags flags,
                                                     std::uint32_t interfaceIndex, const char *name,
                                                     const char *regtype, const char *domain, const char *host,
                                                     std::uint16_t port, std::uint16_t txtLen, const void *txtRecord,
                                                     DNSServiceRegisterReply callBack, void *context);
using DNSServiceRefSockFDFn = int (*)(DNSServiceRef sdRef);
using DNSServiceProcessResultFn = DNSServiceErrorType (*)(DNSServiceRef sdRef);
using DNSServiceBrowseFn = DNSServiceErrorType (*)(DNSServiceRef *sdRef, DNSServiceFlags flags,
                                                   std::uint32_t interfaceIndex, const char *regtype,
                                                   const char *domain, DNSServiceBrowseReply callBack,
                                                   void *context);
using DNSServiceResolveFn = DNSServiceErrorType (*)(DNSServiceRef *sdRef, DNSServiceFlags flags,
                                                    std::uint32_t interfaceIndex, const char *name,
                                                    const char *regtype, const char *domain,
                                                    DNSServiceResolveReply callBack, void *context);
}

} // namespace dnssd
} // namespace network
} // namespace io
} // namespace qel
