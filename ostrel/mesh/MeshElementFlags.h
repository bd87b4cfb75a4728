#pragma once

#include "ostrel/OstrelExport.h"

#include <atomic>
#include <cstdint>

namespace qel {
namespace scene {

/// The 32-bit flag word of a vertex or face. Worker threads set and clear bits of
/// different elements (and sometimes of the same element) at once, so every change is
/// an atomic read-modify-write; relaxed ordering is enough because the bits carry no
/// other data with them.
class OSTREL_EXPORT MeshElementFlags
{
public:
    enum : std::uint32_t {
        DELETED = 0x0001,
        NOTREAD = 0x0002,
        NOTWRITE = 0x0004,
        MODIFIED = 0x0008,
        VISITED = 0x0010,
        SELECTED = 0x0020
    };

    MeshElementFlags() = default;
    MeshElementFlags(const MeshElementFlags &o) : m_Flags(o.Flags()) {}
    MeshElementFlags &operator=(const MeshElementFlags &o)
    {
        SetFlags(o.Flags());
        return *this;
    }

    std::uint32_t Flags() const { return m_Flags.load(std::memory_order_relaxed); }
    void SetFlags(std::uint32_t f) { m_Flags.store(f, std::memory_order_relaxed); }
    bool testFlag(std::uint32_t bits) const { return (Flags() & bits) != 0; }
    void setFlag(std::uint32_t bits) { m_Flags.fetch_or(bits, std::memory_order_relaxed); }
    void clearFlag(std::uint32_t bits) { m_Flags.fetch_and(~bits, std::memory_order_relaxed); }
    /// Sets the bits and tells whether any of them was set before: of several threads
    /// marking the same element, exactly one sees false and claims it.
    bool testAndSetFlag(std::uint32_t bits)
    {
        return (m_Flags.fetch_or(bits, std::memory_order_relaxed) & bits) != 0;
    }

    bool IsD() const { return testFlag(DELETED); }
    void SetD() { setFlag(DELETED); }
    void ClearD() { clearFlag(DELETED); }
    bool IsR() const { return !testFlag(NOTREAD); }
    bool IsW() const { return !testFlag(NOTWRITE); }
    /// Readable and writable: algorithms that update normals leave the others alone.
    bool IsRW() const { return !testFlag(NOTREAD | NOTWRITE); }
    bool IsV() const { return testFlag(VISITED); }
    void SetV() { setFlag(VISITED); }
    void ClearV() { clearFlag(VISITED); }
    bool IsS() const { return testFlag(SELECTED); }
    void SetS() { setFlag(SELECTED); }
    void ClearS() { clearFlag(SELECTED); }
    bool IsM() const { return testFlag(MODIFIED); }
    void SetM() { setFlag(MODIFIED); }
    void ClearM() { clearFlag(MODIFIED); }

    bool IsUserBit(int bit) const { return testFlag(std::uint32_t(bit)); }
    void SetUserBit(int bit) { setFlag(std::uint32_t(bit)); }
    void ClearUserBit(int bit) { clearFlag(std::uint32_t(bit)); }

private:
    std::atomic<std::uint32_t> m_Flags{0};
};

} // namespace scene
} // namespace qel
