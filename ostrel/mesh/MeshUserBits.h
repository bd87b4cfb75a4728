#pragma once

#include <cstdint>

namespace qel {
namespace scene {

/// Hands out free per-element flag bits that an algorithm borrows for the time it runs
/// (for example "this vertex is referenced"). The last bit handed out is kept per thread,
/// so that cleaning two meshes in two command threads never sees the other's bits; bits
/// must be given back in the reverse order of borrowing. Each element kind (the tag) has
/// its own counter, starting at the kind's user-bit base.
template <typename Tag, int Base>
class MeshUserBits
{
public:
    /// The next free bit (the first one a thread gets is twice the base), or 0 when every
    /// bit of the flag word is in use.
    static int newBitFlag()
    {
        int &last = lastBit();
        if (last >= (1 << 30))
            return 0;
        last *= 2;
        return last;
    }
    /// Gives a bit back; only the bit borrowed last can be given back.
    static bool deleteBitFlag(int bit)
    {
        int &last = lastBit();
        if (last != bit || bit <= Base)
            return false;
        last = bit / 2;
        return true;
    }
    /// The last bit handed out in this thread (the base when none is borrowed).
    static int lastBitFlag() { return lastBit(); }

private:
    static int &lastBit()
    {
        // thread_local: each thread starts at the base and sees only its own value,
        // which also makes the store safe without a lock.
        thread_local int last = Base;
        return last;
    }
};

/// RAII helper: borrows a bit for the lifetime of the scope and gives it back.
template <typename Element>
class ScopedUserBit
{
public:
    ScopedUserBit() : m_Bit(Element::NewBitFlag()) {}
    ~ScopedUserBit()
    {
        if (m_Bit != 0)
            Element::DeleteBitFlag(m_Bit);
    }
    ScopedUserBit(const ScopedUserBit &) = delete;
    ScopedUserBit &operator=(const ScopedUserBit &) = delete;
    int bit() const { return m_Bit; }
    bool valid() const { return m_Bit != 0; }

private:
    int m_Bit;
};

} // namespace scene
} // namespace qel
