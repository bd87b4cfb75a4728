#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/MeshColor.h"
#include "ostrel/mesh/MeshElementFlags.h"
#include "ostrel/mesh/MeshPoint3.h"
#include "ostrel/mesh/MeshUserBits.h"

namespace qel {
namespace scene {

class CFaceO;
class SceneVCGModel;
struct CVertexUserBitTag;

/// A mesh vertex. Lives in the contiguous vertex array of a CMeshO; its index is its
/// position there. A deleted vertex keeps its slot (and the DELETED flag) until the mesh
/// is compacted.
class OSTREL_EXPORT CVertexO : public MeshElementFlags
{
public:
    using CoordType = Point3d;
    using ScalarType = double;

    enum : std::uint32_t {
        BORDER = 0x0100,   ///< the vertex lies on a border edge
        USERBIT_BASE = 0x0200 ///< borrowed user bits are handed out above this one
    };

    CoordType &P() { return m_P; }
    const CoordType &P() const { return m_P; }
    const CoordType &cP() const { return m_P; }
    CoordType &N() { return m_N; }
    const CoordType &N() const { return m_N; }
    const CoordType &cN() const { return m_N; }
    double &Q() { return m_Q; }
    double Q() const { return m_Q; }
    Color4b &C() { return m_C; }
    const Color4b &C() const { return m_C; }
    int &IMark() { return m_Mark; }
    int IMark() const { return m_Mark; }

    /// Start of the vertex's face fan: one face that uses the vertex (null when the
    /// vertex-face adjacency is not built) and the vertex's corner index in it.
    CFaceO *&VFp() { return m_VFp; }
    CFaceO *VFp() const { return m_VFp; }
    int &VFi() { return m_VFi; }
    int VFi() const { return m_VFi; }

    /// The mesh element that shows the mesh; null until an element adopts it.
    SceneVCGModel *&owner() { return m_Owner; }
    SceneVCGModel *owner() const { return m_Owner; }

    bool IsB() const { return testFlag(BORDER); }
    void SetB() { setFlag(BORDER); }
    void ClearB() { clearFlag(BORDER); }

    /// Borrows a free vertex flag bit for the calling thread (1024 first).
    static int NewBitFlag() { return Bits::newBitFlag(); }
    /// Gives back the bit borrowed last; false (and nothing changes) for any other bit.
    static bool DeleteBitFlag(int bit) { return Bits::deleteBitFlag(bit); }
    static int LastBitFlag() { return Bits::lastBitFlag(); }

private:
    using Bits = MeshUserBits<CVertexUserBitTag, USERBIT_BASE>;

    // The colour fills the four bytes after the flag word that the doubles' alignment
    // would otherwise leave empty: 88 bytes a vertex instead of 96.
    Color4b m_C;
    CoordType m_P;
    CoordType m_N;
    double m_Q = 0.0;
    CFaceO *m_VFp = nullptr;
    int m_VFi = -1;
    int m_Mark = 0;
    SceneVCGModel *m_Owner = nullptr;
};

static_assert(sizeof(void *) != 8 || sizeof(CVertexO) == 88, "a vertex keeps its packed layout");

/// An edge given by its two vertices.
struct OSTREL_EXPORT CEdge
{
    CVertexO *v[2] = {nullptr, nullptr};
    CEdge() = default;
    CEdge(CVertexO *a, CVertexO *b) : v{a, b} {}
    CVertexO *V(int i) const { return v[i]; }
};

} // namespace scene
} // namespace qel
