#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/Scene.h"

#include <atomic>

namespace qel {
namespace scene {

/// Guard over the scene's locks: the data lock (1), the transform lock (2) and the
/// structure lock (4), combined by or. Taken in that order and released in reverse.
///
/// A guard released early with unlock does nothing more at its end; one taken again with
/// lock must be released with unlock before its end.
class OSTREL_EXPORT SceneLocker
{
public:
    enum LOCKTYPE { DATA = 1, TRANSFORM = 2, STRUCTURE = 4, ALL = 7 };

    SceneLocker(const qel::util::VyrPointer<Scene> &scene, int lockType);
    SceneLocker(Scene *scene, int lockType) : SceneLocker(qel::util::VyrPointer<Scene>(scene), lockType) {}
    ~SceneLocker();
    SceneLocker(const SceneLocker &) = delete;
    SceneLocker &operator=(const SceneLocker &) = delete;

    void lock();
    void unlock();
    int getLockCount() const { return m_Count.load(); }

private:
    void acquire();
    void releaseAll();

    qel::util::VyrPointer<Scene> mp_Scene;
    int m_LockType;
    std::atomic<int> m_Count;
};

} // namespace scene
} // namespace qel
