#pragma once

#include "vyr/VyrExport.h"

#include <cstddef>
#include <cstdint>

namespace vyr {
namespace crash {

/// One value of a SafeText format. Made by the overloads of safeArg, so every integer is
/// carried as 64 bits whatever its type.
struct VYR_EXPORT SafeArg
{
    enum Kind { Signed, Unsigned, Text, Character };
    Kind kind;
    union {
        long long s;
        unsigned long long u;
        const char *text;
    };
};

inline SafeArg safeArg(int v) { SafeArg a; a.kind = SafeArg::Signed; a.s = v; return a; }
inline SafeArg safeArg(long v) { SafeArg a; a.kind = SafeArg::Signed; a.s = v; return a; }
inline SafeArg safeArg(long long v) { SafeArg a; a.kind = SafeArg::Signed; a.s = v; return a; }
inline SafeArg safeArg(unsigned v) { SafeArg a; a.kind = SafeArg::Unsigned; a.u = v; return a; }
inline SafeArg safeArg(unsigned long v) { SafeArg a; a.kind = SafeArg::Unsigned; a.u = v; return a; }
inline SafeArg safeArg(unsigned long long v) { SafeArg a; a.kind = SafeArg::Unsigned; a.u = v; return a; }
inline SafeArg safeArg(const void *v)
{
    SafeArg a;
    a.kind = SafeArg::Unsigned;
    a.u = reinterpret_cast<std::uintptr_t>(v);
    return a;
}
inline SafeArg safeArg(const char *v) { SafeArg a; a.kind = SafeArg::Text; a.text = v; return a; }
inline SafeArg safeArg(char *v) { return safeArg(static_cast<const char *>(v)); }
inline SafeArg safeArg(char v) { SafeArg a; a.kind = SafeArg::Character; a.u = static_cast<unsigned char>(v); return a; }

/// printf-style formatting that is safe inside a signal handler: no allocation, no lock,
/// no locale. Understands %d %i %u %x %X %s %c %% with the flags "-", "0" and "#", a width
/// and the length letters l, ll, z (ignored: every value is 64 bits). Output that does
/// not fit is cut; the result is always terminated. Returns the length written.
VYR_EXPORT std::size_t formatSafe(char *out, std::size_t capacity, const char *format, const SafeArg *args,
                                  std::size_t count);

/// Writes formatted pieces to a file descriptor through a small fixed buffer, with
/// write(2) only. Every piece is formatted into at most 1023 characters.
class VYR_EXPORT SafeWriter
{
public:
    explicit SafeWriter(int fd) : m_Fd(fd) {}
    ~SafeWriter() { flush(); }
    SafeWriter(const SafeWriter &) = delete;
    SafeWriter &operator=(const SafeWriter &) = delete;

    template <class... A>
    void print(const char *format, A... values)
    {
        const SafeArg list[] = {safeArg(values)..., safeArg(0)};
        printArgs(format, list, sizeof...(A));
    }
    void printArgs(const char *format, const SafeArg *args, std::size_t count);
    void write(const char *data, std::size_t size);
    void flush();

private:
    int m_Fd;
    char m_Buffer[1024];
    std::size_t m_Used = 0;
};

/// write(2) of the whole text, retried on interruption; for one-line notes on stderr.
VYR_EXPORT void writeAll(int fd, const char *text);

} // namespace crash
} // namespace vyr
