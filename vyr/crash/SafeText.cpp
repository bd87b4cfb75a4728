/*
 * Formats text into fixed buffers and sends it to a file descriptor. formatSafe() walks the format
 * once, takes the arguments in order and puts every character through Out, which drops what
 * doesn't fit. SafeWriter formats each piece on the stack, collects the pieces in its buffer and
 * writes them out when the buffer is full, on flush() or on destruction.
 */
#include "vyr/crash/SafeText.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vyr {
namespace crash {

namespace {

// Bounded output: used never exceeds capacity, so out[used] is always a valid place for the
// terminator.
struct Out
{
    char *data;
    std::size_t capacity; // room for characters, the terminator excluded
    std::size_t used;
    void put(char c)
    {
        if (used < capacity)
            data[used++] = c;
    }
    void pad(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            put(c);
    }
};

// Digits of the value, most significant first, into digits; returns their count.
int toDigits(unsigned long long value, unsigned base, bool upper, char *digits)
{
    const char *table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[32];
    int n = 0;
    // The loop runs at least once, so 0 gives "0". Digits come out lowest first: 26 in base 16
    // yields 'a', then '1', and is turned round to "1a". A 64-bit value needs at most 20 decimal
    // digits, well within the array.
    do {
        reversed[n++] = table[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    return n;
}

// The width is a minimum that counts the prefix too. Zeros go between prefix and body, spaces
// outside both: "0x" and "1f" at width 8 with zero give "0x00001f". With left set, zero has no
// effect.
void putField(Out &out, const char *prefix, const char *body, int bodyLength, int width, bool left, bool zero)
{
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    const int fill = width > prefixLength + bodyLength ? width - prefixLength - bodyLength : 0;
    if (!left && !zero)
        out.pad(' ', fill);
    for (int i = 0; i < prefixLength; ++i)
        out.put(prefix[i]);
    if (!left && zero)
        out.pad('0', fill);
    for (int i = 0; i < bodyLength; ++i)
        out.put(body[i]);
    if (left)
        out.pad(' ', fill);
}

} // namespace

std::size_t formatSafe(char *out, std::size_t capacity, const char *format, const SafeArg *args, std::size_t count)
{
    // Not even the terminator has room here, so out stays untouched.
    if (capacity == 0)
        return 0;
    Out o{out, capacity - 1, 0};
    std::size_t next = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false, alternate = false;
        // A leading 0 is taken here as a flag, so "%08x" sets zero and leaves 8 for the width.
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        while (*p == 'l' || *p == 'z' || *p == 'h')
            ++p;
        const char conversion = *p;
        // The format ended inside a conversion. Leaving the loop here keeps its ++p from stepping
        // past the terminator.
        if (conversion == '\0')
            break;
        if (conversion == '%') {
            o.put('%');
            continue;
        }
        if (next >= count) {
            // A format asking for more values than given prints the rest as it is.
            o.put('%');
            o.put(conversion);
            continue;
        }
        // Each conversion that gets this far uses up one argument, an unknown letter included.
        const SafeArg &arg = args[next++];
        char digits[40];
        switch (conversion) {
        case 'd':
        case 'i': {
            long long v = arg.kind == SafeArg::Signed ? arg.s : static_cast<long long>(arg.u);
            const bool negative = v < 0;
            // The negation is done unsigned because the lowest long long has no positive
            // counterpart: -5 becomes 5, and the lowest value becomes 2^63.
            const unsigned long long magnitude =
                negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            const int n = toDigits(magnitude, 10, false, digits);
            putField(o, negative ? "-" : "", digits, n, width, left, zero);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            // A text argument prints its address. A negative int was widened to 64 bits before, so
            // -1 under %x prints sixteen f digits.
            unsigned long long v = arg.kind == SafeArg::Text ? reinterpret_cast<std::uintptr_t>(arg.text) : arg.u;
            const unsigned base = conversion == 'u' ? 10 : 16;
            const int n = toDigits(v, base, conversion == 'X', digits);
            const char *prefix = alternate && base == 16 && v != 0 ? (conversion == 'X' ? "0X" : "0x") : "";
            putField(o, prefix, digits, n, width, left, zero);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(arg.u);
            putField(o, "", &c, 1, width, left, false);
            break;
        }
        case 's': {
            const char *text = arg.kind == SafeArg::Text && arg.text ? arg.text : "(null)";
            // Characters past capacity could not be stored anyway, so counting stops there, even
            // for a text without a terminator in that range.
            putField(o, "", text, static_cast<int>(strnlen(text, capacity)), width, left, false);
            break;
        }
        default:
            o.put('%');
            o.put(conversion);
            break;
        }
    }
    out[o.used] = '\0';
    return o.used;
}

void SafeWriter::printArgs(const char *format, const SafeArg *args, std::size_t count)
{
    char piece[1024];
    const std::size_t length = formatSafe(piece, sizeof piece, format, args, count);
    write(piece, length);
}

void SafeWriter::write(const char *data, std::size_t size)
{
    // With an empty buffer, 2500 bytes go out as two full loads of 1024, and the last 452 wait for
    // the next flush.
    while (size > 0) {
        if (m_Used == sizeof m_Buffer)
            flush();
        std::size_t take = sizeof m_Buffer - m_Used;
        if (take > size)
            take = size;
        std::memcpy(m_Buffer + m_Used, data, take);
        m_Used += take;
        data += take;
        size -= take;
    }
}

void SafeWriter::flush()
{
    std::size_t done = 0;
    // write(2) may take only part of the bytes, so the loop goes on from done. A negative
    // descriptor writes nothing.
    while (done < m_Used && m_Fd >= 0) {
        const ssize_t n = ::write(m_Fd, m_Buffer + done, m_Used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Bytes that could not be written are dropped. Without this reset after a failure, write()
    // would find the buffer full forever.
    m_Used = 0;
}

void writeAll(int fd, const char *text)
{
    // The destructor flushes the rest when the function returns.
    SafeWriter writer(fd);
    writer.write(text, std::strlen(text));
}

} // namespace crash
} // namespace vyr
