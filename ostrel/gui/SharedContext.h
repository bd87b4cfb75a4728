#pragma once

#include "ostrel/OstrelExport.h"

#include <QObject>
#include <QPointer>

#include <map>

class QMutex;
class QRecursiveMutex;
class QOffscreenSurface;
class QOpenGLContext;

namespace qel {
namespace gui {

/// The one group of shared GL objects and the mutex that serialises all GL work.
///
/// Every view's context shares with the context this object owns, so display lists made
/// through it live as long as the program and can be deleted from any thread (with the
/// mutex held and the own context current on its offscreen surface). Made by the viewer
/// on the application thread; the own context appears when the first view initialises.
class OSTREL_EXPORT SharedContext : public QObject
{
public:
    /// Locks the shared mutex for its scope (and makes the own context current when
    /// asked). Survives the context's destruction: then it unlocks nothing.
    class OSTREL_EXPORT LockHelper
    {
    public:
        LockHelper(SharedContext *context, bool lock, bool makeCurrent);
        ~LockHelper();
        LockHelper(const LockHelper &) = delete;
        LockHelper &operator=(const LockHelper &) = delete;
        SharedContext *getContext() const { return mp_Context.data(); }

    private:
        QPointer<SharedContext> mp_Context;
        bool m_Locked;
    };

    SharedContext();
    /// Deletes every recorded display list still known to GL, then the context.
    ~SharedContext() override;

    /// Creates the own context (sharing with the given one, in its format) the first
    /// time; afterwards only the offscreen surface follows a changed format.
    void setContext(QOpenGLContext *shareWith);
    bool hasContext() const { return mp_Context != nullptr; }
    QOpenGLContext *glContext() const { return mp_Context; }
    bool hasFBO() const { return m_HasFBO; }

    /// Recursive: a thread holding it may lock again.
    void lock();
    void unlock();
    bool makeCurrent();
    void doneCurrent();
    void lockAndMakeCurrent();
    void unlockAndDoneCurrent();

    /// count consecutive display lists, recorded so that they can be deleted later from
    /// any thread; 0 when GL gave none (or no view has created the own context yet). A
    /// context of the group that is current (a view painting) is used as it is;
    /// otherwise the own context is made current for the call and released after it.
    unsigned int glGenLists(int count);
    /// Deletes the whole block that starts at id (in the same contexts as glGenLists);
    /// ~0u is ignored, an id not made here is logged and left alone.
    void glDeleteLists(unsigned int id);
    /// Blocks recorded and not yet deleted (first id to count).
    const std::map<unsigned int, int> &displayLists() const { return m_DisplayLists; }

private:
    QRecursiveMutex *mp_Mutex;
    std::map<unsigned int, int> m_DisplayLists;
    QOpenGLContext *mp_Context = nullptr;
    QOffscreenSurface *mp_Surface = nullptr;
    bool m_HasFBO = false;
};

} // namespace gui
} // namespace qel
