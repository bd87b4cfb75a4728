/*
 * Makes, moves and destroys a GL context together with the offscreen surface it draws to. Both
 * pointers are set and cleared as a pair, and a null mp_Context means that there is nothing to use
 * or free. Creation and deletion run on the application thread through invokeSync, while the work
 * in between belongs to the thread that holds the pair.
 */
#include "snelling/render/OffscreenGLContext.h"

#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

namespace qel {
namespace grab {
namespace render {

OffscreenGLContext::~OffscreenGLContext()
{
    release();
}

bool OffscreenGLContext::create()
{
    release();
    QThread *caller = QThread::currentThread();
    QOpenGLContext *context = nullptr;
    QOffscreenSurface *surface = nullptr;
    // The lambda writes to the caller's locals by reference, which needs the call to wait until it
    // has run.
    qel::util::WorkerDelegate::invokeSync([caller, &context, &surface] {
        QOpenGLContext *shared = qel::scene::_GlobalContext()->glContext();
        const QSurfaceFormat format = shared ? shared->format() : QSurfaceFormat::defaultFormat();
        auto *own = new QOpenGLContext();
        own->setFormat(format);
        if (shared) {
            // Sharing, format and screen take effect only when set before create.
            own->setShareContext(shared);
            own->setScreen(shared->screen());
        }
        if (!own->create()) {
            delete own;
            return;
        }
        auto *offscreen = new QOffscreenSurface(own->screen());
        offscreen->setFormat(own->format());
        offscreen->create();
        own->moveToThread(caller);
        offscreen->moveToThread(caller);
        context = own;
        surface = offscreen;
    });
    mp_Context = context;
    mp_Surface = surface;
    return mp_Context != nullptr;
}

bool OffscreenGLContext::makeCurrent()
{
    return mp_Context != nullptr && mp_Surface != nullptr && mp_Surface->isValid() && mp_Context->makeCurrent(mp_Surface);
}

void OffscreenGLContext::doneCurrent()
{
    // Another context that is current in this thread is left alone.
    if (mp_Context != nullptr && QOpenGLContext::currentContext() == mp_Context)
        mp_Context->doneCurrent();
}

void OffscreenGLContext::moveToThread(QThread *thread)
{
    if (mp_Context == nullptr || thread == nullptr)
        return;
    // Qt does not allow a context to change threads while it is current.
    doneCurrent();
    mp_Context->moveToThread(thread);
    mp_Surface->moveToThread(thread);
}

void OffscreenGLContext::release()
{
    if (mp_Context == nullptr)
        return;
    doneCurrent();
    QThread *application = qel::util::WorkerDelegate::getApplicationThread();
    QOpenGLContext *context = mp_Context;
    QOffscreenSurface *surface = mp_Surface;
    mp_Context = nullptr;
    mp_Surface = nullptr;
    // A QObject can only be pushed away by the thread it lives in, so this happens before the
    // deletion is handed over.
    if (application != nullptr) {
        context->moveToThread(application);
        surface->moveToThread(application);
    }
    qel::util::WorkerDelegate::invokeSync([context, surface] {
        surface->destroy();
        delete surface;
        delete context;
    });
}

} // namespace render
} // namespace grab
} // namespace qel
