#pragma once

#include "snelling/SnellingExport.h"

class QOffscreenSurface;
class QOpenGLContext;
class QThread;

namespace qel {
namespace grab {
namespace render {

/// An OpenGL context of its own on an offscreen surface, for rendering the scene outside
/// the views in any thread: it shares objects (the meshes' display lists) with the
/// viewer's shared context when a view has made one, in that context's format.
///
/// Qt wants surfaces made and destroyed on the application thread: create makes both
/// there (waiting for it) and moves them to the calling thread, the destructor hands them
/// back there for deletion. The calling thread must not hold a lock the application
/// thread may wait for while either runs. One thread uses the object.
class SNELLING_EXPORT OffscreenGLContext
{
public:
    OffscreenGLContext() = default;
    ~OffscreenGLContext();
    OffscreenGLContext(const OffscreenGLContext &) = delete;
    OffscreenGLContext &operator=(const OffscreenGLContext &) = delete;

    /// False (nothing kept) when the context could not be created.
    bool create();
    bool isCreated() const { return mp_Context != nullptr; }
    /// Makes the context current on its surface in the calling thread.
    bool makeCurrent();
    void doneCurrent();
    QOpenGLContext *context() const { return mp_Context; }
    /// Hands context and surface to thread (not current anywhere then); called in the
    /// thread that uses them now, before the other thread starts using them.
    void moveToThread(QThread *thread);

private:
    void release();

    QOpenGLContext *mp_Context = nullptr;
    QOffscreenSurface *mp_Surface = nullptr;
};

} // namespace render
} // namespace grab
} // namespace qel
