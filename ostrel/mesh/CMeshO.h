#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CFaceO.h"
#include "ostrel/mesh/CVertexO.h"
#include "ostrel/mesh/MeshBox3.h"
#include "ostrel/mesh/MeshElementAllocator.h"

#include <Eigen/Core>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace scene {

/// The triangle mesh of the system: a contiguous vertex array and a contiguous face
/// array, where an element's index is its position. Deleting an element only flags it
/// (and lowers the live count); the slot stays until compactVertices / compactFaces.
///
/// Faces point at vertices and adjacency points at faces. The arrays must therefore grow
/// only through addVertices / addFaces (or the reserve functions), which re-point every
/// reference when the storage moves. Copies re-point into the copy.
class OSTREL_EXPORT CMeshO
{
public:
    using VertexType = CVertexO;
    using FaceType = CFaceO;
    /// The element arrays are plain vectors; their allocator lets the mesh construct the
    /// elements it appends from several threads (see addVertices).
    using VertexContainer = std::vector<CVertexO, MeshElementAllocator<CVertexO>>;
    using FaceContainer = std::vector<CFaceO, MeshElementAllocator<CFaceO>>;
    using VertexIterator = VertexContainer::iterator;
    using FaceIterator = FaceContainer::iterator;
    using CoordType = Point3d;
    using ScalarType = double;
    using BoxType = Box3d;

    VertexContainer vert;
    FaceContainer face;
    /// Live (not deleted) vertices and faces.
    int vn = 0;
    int fn = 0;
    /// Box of the live vertices; empty as minimum (1, 1, 1) and maximum (-1, -1, -1).
    Box3d bbox;
    /// The mesh's own placement (column vectors); drawing multiplies it in.
    Eigen::Matrix4d Tr = Eigen::Matrix4d::Identity();
    /// Number of faces drawn as selected by the last selected-face pass.
    int sfn = 0;
    std::vector<std::string> textures;
    std::vector<std::string> normalmaps;

    CMeshO() = default;
    CMeshO(const CMeshO &other);
    CMeshO(CMeshO &&other) noexcept;
    CMeshO &operator=(const CMeshO &other);
    CMeshO &operator=(CMeshO &&other) noexcept;
    ~CMeshO() = default;

    /// Removes every vertex and face; optional components stay switched on (empty).
    void Clear();

    int VN() const { return vn; }
    int FN() const { return fn; }
    bool isEmpty() const { return vert.empty() && face.empty(); }

    /// Appends n default vertices (live) and returns a pointer to the first of them. Many
    /// vertices are constructed by several threads at once.
    CVertexO *addVertices(std::size_t n);
    CVertexO *addVertex(const Point3d &p);
    /// Appends n faces without corners (live) and returns a pointer to the first. Many
    /// faces are constructed by several threads at once.
    CFaceO *addFaces(std::size_t n);
    CFaceO *addFace(CVertexO *v0, CVertexO *v1, CVertexO *v2);
    CFaceO *addFace(std::size_t i0, std::size_t i1, std::size_t i2);
    /// Grows the capacity so that later additions do not move the arrays.
    void reserveVertices(std::size_t n);
    void reserveFaces(std::size_t n);

    /// Flags the element deleted and lowers the live count; deleting twice does nothing.
    void deleteVertex(CVertexO &v);
    void deleteFace(CFaceO &f);

    /// Marker in remap tables for a slot that was removed.
    static constexpr std::size_t REMOVED = std::size_t(-1);
    /// Removes deleted vertices, keeping the order of the others, and re-points faces.
    /// Returns old index -> new index (REMOVED for deleted slots).
    std::vector<std::size_t> compactVertexVector();
    /// Removes deleted faces, keeping the order of the others, with their optional data;
    /// re-points adjacency (links to removed faces become null).
    std::vector<std::size_t> compactFaceVector();

    std::size_t index(const CVertexO *v) const { return std::size_t(v - vert.data()); }
    std::size_t index(const CFaceO *f) const { return std::size_t(f - face.data()); }
    std::size_t index(const CVertexO &v) const { return index(&v); }
    std::size_t index(const CFaceO &f) const { return index(&f); }

    // Optional per-face components. Switching one on sizes its array to the face array
    // with neutral values; switching it off frees it.
    void enableFaceColor();
    void disableFaceColor();
    bool hasFaceColor() const { return m_Opt.colorOn; }
    void enableFaceMark();
    void disableFaceMark();
    bool hasFaceMark() const { return m_Opt.markOn; }
    void enableFFAdjacency();
    void disableFFAdjacency();
    bool hasFFAdjacency() const { return m_Opt.ffOn; }
    /// Switches on the face part of vertex-face adjacency (the vertex part always exists).
    void enableVFAdjacency();
    void disableVFAdjacency();
    bool hasVFAdjacency() const { return m_Opt.vfOn; }
    void enableWedgeTexCoord();
    void disableWedgeTexCoord();
    bool hasWedgeTexCoord() const { return m_Opt.wtOn; }
    /// Per-face quality (a float per face, 0 when switched on); readers switch it on only
    /// for files that carry it.
    void enableFaceQuality();
    void disableFaceQuality();
    bool hasFaceQuality() const { return m_Opt.qualityOn; }

private:
    friend class CFaceO;

    /// A face's three links by index into the face array (NoFace for none): half the
    /// size of pointers, and they stay valid when the face array moves.
    struct Adjacency
    {
        static constexpr std::uint32_t NoFace = 0xFFFFFFFFu;
        std::uint32_t f[3] = {NoFace, NoFace, NoFace};
        signed char i[3] = {-1, -1, -1};
    };
    CFaceO *faceAt(std::uint32_t index) { return index == Adjacency::NoFace ? nullptr : face.data() + index; }
    std::uint32_t indexOfLink(const CFaceO *f) const
    {
        return f == nullptr ? Adjacency::NoFace : std::uint32_t(f - face.data());
    }
    struct WedgeTex
    {
        TexCoord2f t[3];
    };
    struct OptionalFaceData
    {
        bool colorOn = false;
        bool markOn = false;
        bool ffOn = false;
        bool vfOn = false;
        bool wtOn = false;
        bool qualityOn = false;
        // Arrays as long as the face array, allocated and grown as the face array is.
        template <typename T>
        using Array = std::vector<T, MeshElementAllocator<T>>;
        Array<Color4b> color;
        Array<int> mark;
        Array<Adjacency> ff;
        Array<Adjacency> vf;
        Array<WedgeTex> wt;
        Array<float> quality;
    };

    void resizeOptional(std::size_t n);
    void movePointers(std::uintptr_t oldVert, std::uintptr_t oldFace);
    void copyFrom(const CMeshO &other);
    void adoptContainerPointers();

    OptionalFaceData m_Opt;
};

// ---- optional face data ------------------------------------------------------------

inline std::size_t CFaceO::index() const { return std::size_t(this - m_Mesh->face.data()); }

inline CFaceO *CFaceO::FFp(int j) const
{
    return (m_Mesh && m_Mesh->m_Opt.ffOn) ? m_Mesh->faceAt(m_Mesh->m_Opt.ff[index()].f[j]) : nullptr;
}
inline int CFaceO::FFi(int j) const
{
    return (m_Mesh && m_Mesh->m_Opt.ffOn) ? m_Mesh->m_Opt.ff[index()].i[j] : -1;
}
inline void CFaceO::SetFF(int j, CFaceO *f, int i)
{
    assert(m_Mesh && m_Mesh->m_Opt.ffOn);
    if (m_Mesh && m_Mesh->m_Opt.ffOn) {
        auto &a = m_Mesh->m_Opt.ff[index()];
        a.f[j] = m_Mesh->indexOfLink(f);
        a.i[j] = static_cast<signed char>(i);
    }
}
inline CFaceO *CFaceO::VFp(int j) const
{
    return (m_Mesh && m_Mesh->m_Opt.vfOn) ? m_Mesh->faceAt(m_Mesh->m_Opt.vf[index()].f[j]) : nullptr;
}
inline int CFaceO::VFi(int j) const
{
    return (m_Mesh && m_Mesh->m_Opt.vfOn) ? m_Mesh->m_Opt.vf[index()].i[j] : -1;
}
inline void CFaceO::SetVF(int j, CFaceO *f, int i)
{
    assert(m_Mesh && m_Mesh->m_Opt.vfOn);
    if (m_Mesh && m_Mesh->m_Opt.vfOn) {
        auto &a = m_Mesh->m_Opt.vf[index()];
        a.f[j] = m_Mesh->indexOfLink(f);
        a.i[j] = static_cast<signed char>(i);
    }
}
inline Color4b CFaceO::C() const
{
    return (m_Mesh && m_Mesh->m_Opt.colorOn) ? m_Mesh->m_Opt.color[index()] : Color4b();
}
inline void CFaceO::SetC(const Color4b &c)
{
    assert(m_Mesh && m_Mesh->m_Opt.colorOn);
    if (m_Mesh && m_Mesh->m_Opt.colorOn)
        m_Mesh->m_Opt.color[index()] = c;
}
inline int CFaceO::IMark() const
{
    return (m_Mesh && m_Mesh->m_Opt.markOn) ? m_Mesh->m_Opt.mark[index()] : 0;
}
inline void CFaceO::SetIMark(int m)
{
    assert(m_Mesh && m_Mesh->m_Opt.markOn);
    if (m_Mesh && m_Mesh->m_Opt.markOn)
        m_Mesh->m_Opt.mark[index()] = m;
}
inline TexCoord2f CFaceO::WT(int j) const
{
    return (m_Mesh && m_Mesh->m_Opt.wtOn) ? m_Mesh->m_Opt.wt[index()].t[j] : TexCoord2f();
}
inline void CFaceO::SetWT(int j, const TexCoord2f &t)
{
    assert(m_Mesh && m_Mesh->m_Opt.wtOn);
    if (m_Mesh && m_Mesh->m_Opt.wtOn)
        m_Mesh->m_Opt.wt[index()].t[j] = t;
}

inline float CFaceO::Q() const
{
    return (m_Mesh && m_Mesh->m_Opt.qualityOn) ? m_Mesh->m_Opt.quality[index()] : 0.0f;
}
inline void CFaceO::SetQ(float q)
{
    assert(m_Mesh && m_Mesh->m_Opt.qualityOn);
    if (m_Mesh && m_Mesh->m_Opt.qualityOn)
        m_Mesh->m_Opt.quality[index()] = q;
}

} // namespace scene
} // namespace qel
