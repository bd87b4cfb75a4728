/*
 * Stores a triangle mesh as a vertex and a face array whose elements point at each other by
 * address, plus optional per-face arrays as long as the face array. Whatever moves an array must
 * repair those pointers: growing, reserving and copying take the old base address and pass it to
 * movePointers. Deleting only sets a flag and lowers vn or fn; the compact methods later close the
 * gaps and renumber the links. A pointer from an add method holds only until its array moves or is
 * compacted.
 */
#include "ostrel/mesh/CMeshO.h"

#include "kernel/util/HugePages.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"

#include <utility>

namespace qel {
namespace scene {

namespace {

// Re-points a pointer from an array that moved; the old address is used only as a
// number, never dereferenced.
template <typename T>
inline void repoint(T *&p, std::uintptr_t oldBase, T *newBase)
{
    if (p != nullptr) {
        // The byte distance from the old base gives the index: with 40-byte elements, a pointer 80
        // bytes past the old base becomes newBase + 2.
        const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - oldBase;
        p = newBase + offset / sizeof(T);
    }
}

/// Grows an element array by n default elements. A loaded scan appends millions at once:
/// resize would construct them one by one on this thread (tens of milliseconds, and the
/// first touch of fresh memory besides), so it leaves them to ranges constructed side by
/// side, each also running init on its elements. Nothing reads the new elements before.
template <typename T, typename Init>
void growInParallel(std::vector<T, MeshElementAllocator<T>> &v, std::size_t n, Init init)
{
    if (n == 0)
        return;
    const std::size_t first = v.size();
    {
        // The guard covers the resize alone. When it ends, the new slots are still raw memory, and
        // the placement new below must construct every one of them.
        DeferredConstruction<T> deferred;
        v.resize(first + n);
    }
    T *const added = v.data() + first;
    // The ranges don't overlap, so no lock is needed, but init can run on several threads at once
    // and may touch only the element it is given.
    mesh::forEachPart(n, mesh::MinItemsPerPart, [added, &init](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            init(*::new (static_cast<void *>(added + i)) T());
    });
}

/// Sizes an optional array to n elements, new ones neutral (default), built as growInParallel builds.
template <typename T>
void resizeInParallel(std::vector<T, MeshElementAllocator<T>> &v, std::size_t n)
{
    if (n > v.size())
        growInParallel(v, n - v.size(), [](T &) {});
    else
        v.resize(n);
}

} // namespace

void *allocateMeshArray(std::size_t bytes)
{
    return qel::util::allocateLarge(bytes);
}

void freeMeshArray(void *block, std::size_t bytes) noexcept
{
    qel::util::freeLarge(block, bytes);
}

CMeshO::CMeshO(const CMeshO &other) { copyFrom(other); }

CMeshO::CMeshO(CMeshO &&other) noexcept
    : vert(std::move(other.vert)), face(std::move(other.face)), vn(other.vn), fn(other.fn),
      bbox(other.bbox), Tr(other.Tr), sfn(other.sfn), textures(std::move(other.textures)),
      normalmaps(std::move(other.normalmaps)), m_Opt(std::move(other.m_Opt))
{
    // The element storage moved with the vectors, so only the faces' container needs
    // to change.
    adoptContainerPointers();
    // Clear empties the arrays and zeroes the counts but leaves the optional switches as they are;
    // the fresh OptionalFaceData resets those as well.
    other.Clear();
    other.m_Opt = OptionalFaceData();
}

CMeshO &CMeshO::operator=(const CMeshO &other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

CMeshO &CMeshO::operator=(CMeshO &&other) noexcept
{
    // Without this check, moving a mesh onto itself would end in Clear and lose its contents.
    if (this != &other) {
        vert = std::move(other.vert);
        face = std::move(other.face);
        vn = other.vn;
        fn = other.fn;
        bbox = other.bbox;
        Tr = other.Tr;
        sfn = other.sfn;
        textures = std::move(other.textures);
        normalmaps = std::move(other.normalmaps);
        m_Opt = std::move(other.m_Opt);
        adoptContainerPointers();
        other.Clear();
        other.m_Opt = OptionalFaceData();
    }
    return *this;
}

// The copied elements still point into the other mesh's arrays. Once both arrays are in place,
// movePointers shifts the links by treating the other mesh's addresses as the old bases: a corner
// on its vertex 7 ends up on vertex 7 here.
void CMeshO::copyFrom(const CMeshO &other)
{
    vert = other.vert;
    face = other.face;
    vn = other.vn;
    fn = other.fn;
    bbox = other.bbox;
    Tr = other.Tr;
    sfn = other.sfn;
    textures = other.textures;
    normalmaps = other.normalmaps;
    m_Opt = other.m_Opt;
    adoptContainerPointers();
    movePointers(reinterpret_cast<std::uintptr_t>(other.vert.data()),
                 reinterpret_cast<std::uintptr_t>(other.face.data()));
}

void CMeshO::adoptContainerPointers()
{
    for (CFaceO &f : face)
        f.m_Mesh = this;
}

// Takes the base addresses from before the change. A caller that moved just one array passes the
// current address for the other, which skips that pass. Moved vertices affect the faces' corners;
// moved faces affect the face pointer held by each vertex.
void CMeshO::movePointers(std::uintptr_t oldVert, std::uintptr_t oldFace)
{
    const bool vertMoved = oldVert != reinterpret_cast<std::uintptr_t>(vert.data());
    const bool faceMoved = oldFace != reinterpret_cast<std::uintptr_t>(face.data());
    if (vertMoved) {
        for (CFaceO &f : face)
            for (int j = 0; j < 3; ++j)
                repoint(f.m_V[j], oldVert, vert.data());
    }
    if (faceMoved) {
        // Face links of the optional arrays are indices and need nothing.
        for (CVertexO &v : vert)
            repoint(v.VFp(), oldFace, face.data());
    }
}

// Optional components that were on stay on with empty arrays, so faces added later get them again.
// Tr is left alone.
void CMeshO::Clear()
{
    vert.clear();
    face.clear();
    vn = 0;
    fn = 0;
    bbox.SetNull();
    sfn = 0;
    textures.clear();
    normalmaps.clear();
    resizeOptional(0);
}

// Must follow every change of the face count, because entry i of each enabled array belongs to
// face i.
void CMeshO::resizeOptional(std::size_t n)
{
    if (m_Opt.colorOn)
        resizeInParallel(m_Opt.color, n);
    if (m_Opt.markOn)
        resizeInParallel(m_Opt.mark, n);
    if (m_Opt.ffOn)
        resizeInParallel(m_Opt.ff, n);
    if (m_Opt.vfOn)
        resizeInParallel(m_Opt.vf, n);
    if (m_Opt.wtOn)
        resizeInParallel(m_Opt.wt, n);
    if (m_Opt.qualityOn)
        resizeInParallel(m_Opt.quality, n);
}

// Returns the first of n consecutive new vertices. The call may move the array, so vertex pointers
// a caller kept from before can be stale, while those inside the faces are repaired here.
CVertexO *CMeshO::addVertices(std::size_t n)
{
    const std::uintptr_t oldVert = reinterpret_cast<std::uintptr_t>(vert.data());
    const std::size_t first = vert.size();
    growInParallel(vert, n, [](CVertexO &) {});
    movePointers(oldVert, reinterpret_cast<std::uintptr_t>(face.data()));
    vn += int(n);
    return vert.data() + first;
}

CVertexO *CMeshO::addVertex(const Point3d &p)
{
    CVertexO *v = addVertices(1);
    v->P() = p;
    return v;
}

CFaceO *CMeshO::addFaces(std::size_t n)
{
    const std::uintptr_t oldFace = reinterpret_cast<std::uintptr_t>(face.data());
    const std::size_t first = face.size();
    growInParallel(face, n, [this](CFaceO &f) { f.m_Mesh = this; });
    // Done before the faces are handed out, so that their optional data can be set at once.
    resizeOptional(face.size());
    if (oldFace != reinterpret_cast<std::uintptr_t>(face.data())) {
        adoptContainerPointers();
        movePointers(reinterpret_cast<std::uintptr_t>(vert.data()), oldFace);
    }
    fn += int(n);
    return face.data() + first;
}

// The vertex pointers stay valid throughout, as adding a face never moves the vertex array.
CFaceO *CMeshO::addFace(CVertexO *v0, CVertexO *v1, CVertexO *v2)
{
    CFaceO *f = addFaces(1);
    f->V(0) = v0;
    f->V(1) = v1;
    f->V(2) = v2;
    return f;
}

CFaceO *CMeshO::addFace(std::size_t i0, std::size_t i1, std::size_t i2)
{
    CFaceO *f = addFaces(1);
    f->V(0) = &vert[i0];
    f->V(1) = &vert[i1];
    f->V(2) = &vert[i2];
    return f;
}

// Reserving the final size up front spares the pointer repair on each later growth; a reservation
// that moves the array pays for it once, here.
void CMeshO::reserveVertices(std::size_t n)
{
    const std::uintptr_t oldVert = reinterpret_cast<std::uintptr_t>(vert.data());
    vert.reserve(n);
    movePointers(oldVert, reinterpret_cast<std::uintptr_t>(face.data()));
}

void CMeshO::reserveFaces(std::size_t n)
{
    const std::uintptr_t oldFace = reinterpret_cast<std::uintptr_t>(face.data());
    face.reserve(n);
    if (oldFace != reinterpret_cast<std::uintptr_t>(face.data())) {
        adoptContainerPointers();
        movePointers(reinterpret_cast<std::uintptr_t>(vert.data()), oldFace);
    }
}

// Flags the vertex but leaves it in the array, so indices and pointers stay valid until
// compaction. The check keeps a second call from lowering vn twice.
void CMeshO::deleteVertex(CVertexO &v)
{
    if (!v.IsD()) {
        v.SetD();
        --vn;
    }
}

void CMeshO::deleteFace(CFaceO &f)
{
    if (!f.IsD()) {
        f.SetD();
        --fn;
    }
}

// Moves the live vertices forward in their old order and returns the new index for each old one.
// If the middle one of three is deleted, the result is {0, REMOVED, 1}: vertex 2 is copied to slot
// 1 and the array shrinks to 2. Callers that keep vertex indices translate them through this
// table.
std::vector<std::size_t> CMeshO::compactVertexVector()
{
    std::vector<std::size_t> remap(vert.size(), REMOVED);
    std::size_t next = 0;
    for (std::size_t i = 0; i < vert.size(); ++i) {
        if (vert[i].IsD())
            continue;
        remap[i] = next;
        if (next != i)
            vert[next] = vert[i];
        ++next;
    }
    // Nothing was deleted, so nothing moved and the corners are already right.
    if (next == vert.size())
        return remap;
    CVertexO *base = vert.data();
    for (CFaceO &f : face) {
        for (int j = 0; j < 3; ++j) {
            if (f.m_V[j] == nullptr)
                continue;
            const std::size_t n = remap[std::size_t(f.m_V[j] - base)];
            // A corner on a removed vertex can only belong to a deleted face; it must
            // not keep pointing into the shrunk array.
            f.m_V[j] = n == REMOVED ? nullptr : base + n;
        }
    }
    // Shrinking doesn't reallocate, so the corners just set from base stay valid.
    vert.resize(next);
    vn = int(next);
    return remap;
}

// Works like compactVertexVector, but carries each face's optional entries along to its new slot.
// Links to a removed face are cut, not joined to the next one, so adjacency has to be rebuilt
// where faces were dropped.
std::vector<std::size_t> CMeshO::compactFaceVector()
{
    std::vector<std::size_t> remap(face.size(), REMOVED);
    std::size_t next = 0;
    for (std::size_t i = 0; i < face.size(); ++i) {
        if (face[i].IsD())
            continue;
        remap[i] = next;
        if (next != i) {
            face[next] = face[i];
            if (m_Opt.colorOn)
                m_Opt.color[next] = m_Opt.color[i];
            if (m_Opt.markOn)
                m_Opt.mark[next] = m_Opt.mark[i];
            if (m_Opt.ffOn)
                m_Opt.ff[next] = m_Opt.ff[i];
            if (m_Opt.vfOn)
                m_Opt.vf[next] = m_Opt.vf[i];
            if (m_Opt.wtOn)
                m_Opt.wt[next] = m_Opt.wt[i];
            if (m_Opt.qualityOn)
                m_Opt.quality[next] = m_Opt.quality[i];
        }
        ++next;
    }
    if (next == face.size())
        return remap;
    CFaceO *base = face.data();
    // Translates one stored face index: with remap[5] equal to 3, a link to 5 becomes 3. NoFace
    // must be caught first, since it is no index into remap.
    auto fix = [&](std::uint32_t &p, signed char &idx) {
        if (p == Adjacency::NoFace)
            return;
        const std::size_t n = remap[p];
        if (n == REMOVED) {
            p = Adjacency::NoFace;
            idx = -1;
        } else {
            p = std::uint32_t(n);
        }
    };
    for (CVertexO &v : vert) {
        if (v.VFp() == nullptr)
            continue;
        const std::size_t n = remap[std::size_t(v.VFp() - base)];
        if (n == REMOVED) {
            v.VFp() = nullptr;
            v.VFi() = -1;
        } else {
            v.VFp() = base + n;
        }
    }
    face.resize(next);
    // Cutting the arrays first leaves only surviving entries for the loops below; a component that
    // is off has an empty array and is passed over.
    resizeOptional(next);
    for (Adjacency &a : m_Opt.ff)
        for (int j = 0; j < 3; ++j)
            fix(a.f[j], a.i[j]);
    for (Adjacency &a : m_Opt.vf)
        for (int j = 0; j < 3; ++j)
            fix(a.f[j], a.i[j]);
    fn = int(next);
    return remap;
}

// Has no effect when the component is already on, so existing values survive a repeated call.
// Otherwise every present face gets a neutral entry. The other enable methods follow the same
// pattern.
void CMeshO::enableFaceColor()
{
    if (!m_Opt.colorOn) {
        m_Opt.colorOn = true;
        m_Opt.color.clear();
        resizeInParallel(m_Opt.color, face.size());
    }
}
void CMeshO::disableFaceColor()
{
    m_Opt.colorOn = false;
    // Swapping with an empty temporary releases the memory; clear() would keep the capacity.
    decltype(m_Opt.color)().swap(m_Opt.color);
}
void CMeshO::enableFaceMark()
{
    if (!m_Opt.markOn) {
        m_Opt.markOn = true;
        m_Opt.mark.clear();
        resizeInParallel(m_Opt.mark, face.size());
    }
}
void CMeshO::disableFaceMark()
{
    m_Opt.markOn = false;
    decltype(m_Opt.mark)().swap(m_Opt.mark);
}
void CMeshO::enableFFAdjacency()
{
    if (!m_Opt.ffOn) {
        m_Opt.ffOn = true;
        m_Opt.ff.clear();
        resizeInParallel(m_Opt.ff, face.size());
    }
}
void CMeshO::disableFFAdjacency()
{
    m_Opt.ffOn = false;
    decltype(m_Opt.ff)().swap(m_Opt.ff);
}
void CMeshO::enableVFAdjacency()
{
    if (!m_Opt.vfOn) {
        m_Opt.vfOn = true;
        m_Opt.vf.clear();
        resizeInParallel(m_Opt.vf, face.size());
    }
}
void CMeshO::disableVFAdjacency()
{
    m_Opt.vfOn = false;
    decltype(m_Opt.vf)().swap(m_Opt.vf);
}
void CMeshO::enableWedgeTexCoord()
{
    if (!m_Opt.wtOn) {
        m_Opt.wtOn = true;
        m_Opt.wt.clear();
        resizeInParallel(m_Opt.wt, face.size());
    }
}
void CMeshO::disableWedgeTexCoord()
{
    m_Opt.wtOn = false;
    decltype(m_Opt.wt)().swap(m_Opt.wt);
}

void CMeshO::enableFaceQuality()
{
    if (!m_Opt.qualityOn) {
        m_Opt.qualityOn = true;
        m_Opt.quality.clear();
        resizeInParallel(m_Opt.quality, face.size());
    }
}
void CMeshO::disableFaceQuality()
{
    m_Opt.qualityOn = false;
    decltype(m_Opt.quality)().swap(m_Opt.quality);
}

} // namespace scene
} // namespace qel
