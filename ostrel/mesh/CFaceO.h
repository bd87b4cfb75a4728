#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CVertexO.h"

#include <cstdint>

namespace qel {
namespace scene {

class CMeshO;
struct CFaceUserBitTag;

/// Per-corner texture coordinate of a face (u, v and the texture index).
struct OSTREL_EXPORT TexCoord2f
{
    float u = 0.0f;
    float v = 0.0f;
    short n = 0;
};

/// A triangle of a CMeshO: three vertex pointers into the mesh's vertex array, the flag
/// word and the face normal. Optional data (colour, mark, adjacency, wedge texture
/// coordinates, quality) lives in arrays of the mesh beside the face array and exists only after
/// it was switched on there; the face finds it through the pointer to its container.
/// The inline accessors of that data are defined in CMeshO.h, which users include.
class OSTREL_EXPORT CFaceO : public MeshElementFlags
{
public:
    using VertexType = CVertexO;
    using CoordType = Point3d;
    using ScalarType = double;

    enum : std::uint32_t {
        BORDER0 = 0x0040,  ///< edge 0 (corner 0 to corner 1) lies on the border
        BORDER1 = 0x0080,
        BORDER2 = 0x0100,
        USERBIT_BASE = 0x0200,
        FACESELECTION = 0x40000 ///< the face is in its mesh element's face selection
    };

    CVertexO *&V(int j) { return m_V[j]; }
    CVertexO *V(int j) const { return m_V[j]; }
    const CVertexO *cV(int j) const { return m_V[j]; }
    /// Corner j after / before corner i, cyclically.
    CVertexO *V1(int j) const { return m_V[(j + 1) % 3]; }
    CVertexO *V2(int j) const { return m_V[(j + 2) % 3]; }
    Point3d &P(int j) { return m_V[j]->P(); }
    const Point3d &P(int j) const { return m_V[j]->P(); }
    const Point3d &cP(int j) const { return m_V[j]->P(); }
    CoordType &N() { return m_N; }
    const CoordType &N() const { return m_N; }
    const CoordType &cN() const { return m_N; }

    static constexpr int VN() { return 3; }

    bool IsB(int j) const { return testFlag(BORDER0 << j); }
    void SetB(int j) { setFlag(BORDER0 << j); }
    void ClearB(int j) { clearFlag(BORDER0 << j); }

    bool IsFaceSelected() const { return testFlag(FACESELECTION); }
    void SetFaceSelected() { setFlag(FACESELECTION); }
    void ClearFaceSelected() { clearFlag(FACESELECTION); }

    /// The mesh whose face array holds this face.
    CMeshO *container() const { return m_Mesh; }
    /// Position in the container's face array.
    inline std::size_t index() const;

    // Optional data, see CMeshO.h. Reading a component that is switched off gives a
    // neutral value (null neighbours, white colour); writing one is a programming error
    // that asserts in debug builds and is ignored otherwise.
    inline CFaceO *FFp(int j) const;
    inline int FFi(int j) const;
    inline void SetFF(int j, CFaceO *f, int i);
    inline CFaceO *VFp(int j) const;
    inline int VFi(int j) const;
    inline void SetVF(int j, CFaceO *f, int i);
    inline Color4b C() const;
    inline void SetC(const Color4b &c);
    inline int IMark() const;
    inline void SetIMark(int m);
    inline TexCoord2f WT(int j) const;
    inline void SetWT(int j, const TexCoord2f &t);
    inline float Q() const;
    inline void SetQ(float q);

    /// Borrows a free face flag bit for the calling thread (1024 first).
    static int NewBitFlag() { return Bits::newBitFlag(); }
    static bool DeleteBitFlag(int bit) { return Bits::deleteBitFlag(bit); }
    static int LastBitFlag() { return Bits::lastBitFlag(); }

private:
    friend class CMeshO;
    using Bits = MeshUserBits<CFaceUserBitTag, USERBIT_BASE>;

    CMeshO *m_Mesh = nullptr;
    CVertexO *m_V[3] = {nullptr, nullptr, nullptr};
    CoordType m_N;
};

} // namespace scene
} // namespace qel
