#pragma once

#include "ostrel/OstrelExport.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace qel {
namespace scene {

/// Memory for n bytes of a mesh array, and its release (qel::util::allocateLarge and
/// freeLarge: large arrays in whole huge pages). Out of line, so that the mesh's header
/// does not carry the huge-page helpers to every user of the mesh.
OSTREL_EXPORT void *allocateMeshArray(std::size_t bytes);
OSTREL_EXPORT void freeMeshArray(void *block, std::size_t bytes) noexcept;

/// The allocator of the mesh's vertex and face arrays: large arrays come in whole huge
/// pages (allocateMeshArray), and while a DeferredConstruction lives on the calling
/// thread, growing the array
/// (resize) leaves the new elements unconstructed. The mesh uses that to construct the
/// millions of elements of a loaded model from several threads at once instead of one by
/// one inside resize; whoever defers must construct every new element before anything
/// reads it. Every other way of constructing (copies, moves, resize without the guard)
/// is std::allocator's.
template <typename T>
class MeshElementAllocator
{
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    template <typename U>
    struct rebind
    {
        using other = MeshElementAllocator<U>;
    };

    MeshElementAllocator() noexcept = default;
    template <typename U>
    MeshElementAllocator(const MeshElementAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(allocateMeshArray(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { freeMeshArray(p, n * sizeof(T)); }

    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    void construct(U *p)
    {
        if (!deferring())
            ::new (static_cast<void *>(p)) U();
    }

    /// Whether default constructions are deferred on this thread (see DeferredConstruction).
    static bool &deferring()
    {
        static thread_local bool deferred = false;
        return deferred;
    }
};

template <typename T, typename U>
bool operator==(const MeshElementAllocator<T> &, const MeshElementAllocator<U> &) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const MeshElementAllocator<T> &, const MeshElementAllocator<U> &) noexcept
{
    return false;
}

/// Defers the default constructions of MeshElementAllocator<T> on this thread while it
/// lives (also when resize throws).
template <typename T>
class DeferredConstruction
{
public:
    DeferredConstruction() { MeshElementAllocator<T>::deferring() = true; }
    ~DeferredConstruction() { MeshElementAllocator<T>::deferring() = false; }
    DeferredConstruction(const DeferredConstruction &) = delete;
    DeferredConstruction &operator=(const DeferredConstruction &) = delete;
};

} // namespace scene
} // namespace qel
