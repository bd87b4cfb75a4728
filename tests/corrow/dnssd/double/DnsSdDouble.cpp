// A stand-in for the system's DNS-SD library with the same six functions, loaded by the
// adapter like the real one. Replies are queued by the test through the control functions
// (dnssd_double_*); each queued reply makes the reference's socket readable, and
// DNSServiceProcessResult delivers one reply to the callback.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Flags = std::uint32_t;
using Error = std::int32_t;
using RegisterReply = void (*)(void *, Flags, Error, const char *, const char *, const char *, void *);
using BrowseReply = void (*)(void *, Flags, std::uint32_t, Error, const char *, const char *, const char *, void *);
using ResolveReply = void (*)(void *, Flags, std::uint32_t, Error, const char *, const char *, std::uint16_t,
                              std::uint16_t, const unsigned char *, void *);

// One queued answer. Register and browse callbacks receive all three strings in order; the resolve
// callback receives only the first, as the host, after a fixed full name.
struct Reply
{
    Flags flags = 0;
    Error error = 0;
    std::string a, b, c;
    // In host byte order, and used only for resolve replies; it is swapped on delivery.
    std::uint16_t port = 0;
};

// One running operation. The function that creates it sets exactly one of the three callbacks, and
// DNSServiceProcessResult() tells the kind of operation by which one is set.
struct Ref
{
    // The first end is handed to the adapter for waiting and reading; the second is written to by
    // queue().
    int fds[2] = {-1, -1};
    RegisterReply onRegister = nullptr;
    BrowseReply onBrowse = nullptr;
    ResolveReply onResolve = nullptr;
    void *context = nullptr;
    std::deque<Reply> replies;
};

// Stays in force for every start until it is changed or reset.
Error g_startError = 0;
bool g_noSocket = false;
Error g_processError = 0;
// Counts operations started but not yet deallocated, so a test can find a leaked reference.
int g_liveRefs = 0;
Ref *g_lastRef = nullptr;
std::string g_lastCall;

// Keeps a null argument distinguishable from an empty one in the recorded call; building a
// std::string from null would be undefined.
std::string text(const char *s)
{
    return s ? std::string(s) : std::string("<null>");
}

// Takes ownership of ref. On an injected error it deletes it and leaves *sdRef untouched, so the
// caller has nothing to deallocate. The call is recorded first, so failed starts can be checked as
// well.
Error start(void **sdRef, Ref *ref, const std::string &call)
{
    g_lastCall = call;
    if (g_startError != 0) {
        delete ref;
        return g_startError;
    }
    socketpair(AF_UNIX, SOCK_STREAM, 0, ref->fds);
    ++g_liveRefs;
    g_lastRef = ref;
    *sdRef = ref;
    return 0;
}

void queue(const Reply &reply)
{
    // Without a live operation the reply is dropped.
    if (!g_lastRef)
        return;
    g_lastRef->replies.push_back(reply);
    // The value does not matter; one byte per reply makes the socket readable once for each of
    // them.
    const char byte = 1;
    (void)!write(g_lastRef->fds[1], &byte, 1);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void DNSServiceRefDeallocate(void *sdRef)
{
    auto *ref = static_cast<Ref *>(sdRef);
    close(ref->fds[0]);
    close(ref->fds[1]);
    // Otherwise queue() would write to a freed object. Deallocating an older operation leaves the
    // newest one reachable.
    if (g_lastRef == ref)
        g_lastRef = nullptr;
    --g_liveRefs;
    delete ref;
}

__attribute__((visibility("default"))) Error DNSServiceRegister(void **sdRef, Flags, std::uint32_t, const char *name,
                                                                 const char *regtype, const char *domain, const char *,
                                                                 std::uint16_t port, std::uint16_t, const void *,
                                                                 RegisterReply callBack, void *context)
{
    auto *ref = new Ref;
    ref->onRegister = callBack;
    ref->context = context;
    // The port arrives in network byte order. On a little-endian machine 4711 (0x1267) comes in as
    // 0x6712, and swapping the bytes records it as 4711 again.
    const std::uint16_t hostPort = std::uint16_t((port >> 8) | (port << 8));
    return start(sdRef, ref,
                 "register|" + text(name) + "|" + text(regtype) + "|" + text(domain) + "|" + std::to_string(hostPort));
}

__attribute__((visibility("default"))) int DNSServiceRefSockFD(void *sdRef)
{
    return g_noSocket ? -1 : static_cast<Ref *>(sdRef)->fds[0];
}

__attribute__((visibility("default"))) Error DNSServiceProcessResult(void *sdRef)
{
    auto *ref = static_cast<Ref *>(sdRef);
    char byte;
    // Blocks until a byte is there, so callers that must not wait call this only once the socket
    // is readable.
    if (read(ref->fds[0], &byte, 1) != 1)
        return -65537;
    // The byte is already consumed here, but on an injected error the reply stays in the queue.
    if (g_processError != 0 || ref->replies.empty())
        return g_processError;
    // Copied and removed before the callback runs, because the callback may deallocate the
    // reference. For the same reason ref is not touched after the call.
    const Reply r = ref->replies.front();
    ref->replies.pop_front();
    if (ref->onRegister)
        ref->onRegister(ref, r.flags, r.error, r.a.c_str(), r.b.c_str(), r.c.c_str(), ref->context);
    else if (ref->onBrowse)
        ref->onBrowse(ref, r.flags, 0, r.error, r.a.c_str(), r.b.c_str(), r.c.c_str(), ref->context);
    else if (ref->onResolve) {
        // Callers expect network byte order: 8080 (0x1F90) is passed as 0x901F on a little-endian
        // machine.
        const std::uint16_t netPort = std::uint16_t((r.port >> 8) | (r.port << 8));
        ref->onResolve(ref, r.flags, 0, r.error, "full.name.", r.a.c_str(), netPort, 0, nullptr, ref->context);
    }
    return 0;
}

__attribute__((visibility("default"))) Error DNSServiceBrowse(void **sdRef, Flags, std::uint32_t, const char *regtype,
                                                               const char *domain, BrowseReply callBack, void *context)
{
    auto *ref = new Ref;
    ref->onBrowse = callBack;
    ref->context = context;
    return start(sdRef, ref, "browse|" + text(regtype) + "|" + text(domain));
}

#ifndef DNSSD_DOUBLE_WITHOUT_RESOLVE
// Compiled out by the macro above, which yields a library lacking one of the six functions.
__attribute__((visibility("default"))) Error DNSServiceResolve(void **sdRef, Flags, std::uint32_t, const char *name,
                                                                const char *regtype, const char *domain,
                                                                ResolveReply callBack, void *context)
{
    auto *ref = new Ref;
    ref->onResolve = callBack;
    ref->context = context;
    return start(sdRef, ref, "resolve|" + text(name) + "|" + text(regtype) + "|" + text(domain));
}
#endif

// Control functions for the tests.
__attribute__((visibility("default"))) void dnssd_double_reset()
{
    // The live count and the last reference are left alone, since they describe operations that
    // may still exist.
    g_startError = 0;
    g_noSocket = false;
    g_processError = 0;
    g_lastCall.clear();
}
__attribute__((visibility("default"))) void dnssd_double_fail_start(Error error) { g_startError = error; }
__attribute__((visibility("default"))) void dnssd_double_fail_socket(int fail) { g_noSocket = fail != 0; }
__attribute__((visibility("default"))) void dnssd_double_fail_process(Error error) { g_processError = error; }
__attribute__((visibility("default"))) int dnssd_double_live_refs() { return g_liveRefs; }
// The pointer is valid only until the next start or reset changes the string.
__attribute__((visibility("default"))) const char *dnssd_double_last_call() { return g_lastCall.c_str(); }
/// Queues a reply for the most recently started operation.
__attribute__((visibility("default"))) void dnssd_double_reply(Flags flags, Error error, const char *a, const char *b,
                                                               const char *c, std::uint16_t port)
{
    Reply reply;
    reply.flags = flags;
    reply.error = error;
    // Null becomes an empty string, so the callbacks never receive a null text.
    reply.a = a ? a : "";
    reply.b = b ? b : "";
    reply.c = c ? c : "";
    reply.port = port;
    queue(reply);
}
}
