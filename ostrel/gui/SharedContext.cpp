#include "ostrel/gui/SharedContext.h"

#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRecursiveMutex>
#include <QThread>

#include <GL/gl.h>

namespace qel {
namespace gui {

namespace {
// Views in different top-level windows (a dialog beside the main window) share GL
// objects only when the application shares all contexts, which must be asked for
// before the application object exists; the program's start-up asks too.
const bool g_ShareAllContexts = [] {
    if (QCoreApplication::instance() == nullptr)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

SharedContext::LockHelper::LockHelper(SharedContext *context, bool lock, bool makeCurrent)
    : mp_Context(context), m_Locked(false)
{
    if (!lock || context == nullptr)
        return;
    if (makeCurrent)
        context->lockAndMakeCurrent();
    else
        context->lock();
    m_Locked = true;
}

SharedContext::LockHelper::~LockHelper()
{
    if (m_Locked && mp_Context)
        mp_Context->unlock();
}

SharedContext::SharedContext() : mp_Mutex(new QRecursiveMutex) {}

SharedContext::~SharedContext()
{
    mp_Mutex->lock();
    const bool current = mp_Context && mp_Surface && mp_Context->makeCurrent(mp_Surface);
    if (current) {
        for (const auto &block : m_DisplayLists)
            if (::glIsList(block.first))
                ::glDeleteLists(block.first, block.second);
    }
    m_DisplayLists.clear();
    if (mp_Context)
        mp_Context->doneCurrent();
    if (mp_Surface)
        mp_Surface->destroy();
    delete mp_Surface;
    mp_Surface = nullptr;
    delete mp_Context;
    mp_Context = nullptr;
    mp_Mutex->unlock();
    delete mp_Mutex;
}

void SharedContext::setContext(QOpenGLContext *shareWith)
{
    if (shareWith == nullptr)
        return;
    const QSurfaceFormat format = shareWith->format();
    if (mp_Context == nullptr) {
        mp_Context = new QOpenGLContext();
        mp_Context->setFormat(format);
        mp_Context->setShareContext(shareWith);
        mp_Context->setScreen(shareWith->screen());
        if (!mp_Context->create())
            QEL_LOG(qel::log::Error, "GL", "Could not create OpenGL context!");
        m_HasFBO = mp_Context->isValid()
                   && mp_Context->functions()->hasOpenGLFeature(QOpenGLFunctions::Framebuffers);
    }
    if (mp_Surface != nullptr) {
        if (mp_Surface->format() == format)
            return;
        mp_Surface->destroy();
        mp_Surface->setFormat(format);
        mp_Surface->create();
        return;
    }
    mp_Surface = new QOffscreenSurface();
    mp_Surface->setFormat(format);
    mp_Surface->create();
}

void SharedContext::lock()
{
    mp_Mutex->lock();
}

void SharedContext::unlock()
{
    mp_Mutex->unlock();
}

bool SharedContext::makeCurrent()
{
    // Qt lets a context be current only in the thread it belongs to (the application
    // thread); elsewhere the answer is false instead of Qt's abort.
    if (mp_Context == nullptr || mp_Surface == nullptr || mp_Context->thread() != QThread::currentThread())
        return false;
    return mp_Context->makeCurrent(mp_Surface);
}

void SharedContext::doneCurrent()
{
    if (mp_Context && QOpenGLContext::currentContext() == mp_Context)
        mp_Context->doneCurrent();
}

void SharedContext::lockAndMakeCurrent()
{
    mp_Mutex->lock();
    makeCurrent();
}

void SharedContext::unlockAndDoneCurrent()
{
    doneCurrent();
    mp_Mutex->unlock();
}

namespace {

/// Makes the own context current for one display-list call unless a context of its
/// group already is (a view painting): switching would leave the view drawing into the
/// offscreen surface. What it made current it releases again, so that the context is
/// free for the next thread.
class GroupContextScope
{
public:
    explicit GroupContextScope(SharedContext *context) : mp_Context(context)
    {
        QOpenGLContext *current = QOpenGLContext::currentContext();
        QOpenGLContext *own = context->glContext();
        if (current != nullptr && own != nullptr && (current == own || QOpenGLContext::areSharing(current, own)))
            return;
        m_Switched = context->makeCurrent();
    }
    ~GroupContextScope()
    {
        if (m_Switched)
            mp_Context->doneCurrent();
    }
    bool usable() const { return QOpenGLContext::currentContext() != nullptr; }

private:
    SharedContext *mp_Context;
    bool m_Switched = false;
};

} // namespace

unsigned int SharedContext::glGenLists(int count)
{
    LockHelper guard(this, true, false);
    GroupContextScope scope(this);
    if (!scope.usable() || count <= 0 || !hasContext())
        return 0;
    const unsigned int id = ::glGenLists(count);
    if (id != 0)
        m_DisplayLists.emplace(id, count);
    return id;
}

void SharedContext::glDeleteLists(unsigned int id)
{
    if (id == ~0u)
        return;
    LockHelper guard(this, true, false);
    const auto it = m_DisplayLists.find(id);
    if (it == m_DisplayLists.end()) {
        QEL_LOG(qel::log::Error, "GL", "Display list %u is not known!", id);
        return;
    }
    QOpenGLContext *current = QOpenGLContext::currentContext();
    const bool groupCurrent = current && mp_Context && (current == mp_Context || QOpenGLContext::areSharing(current, mp_Context));
    if (!groupCurrent && mp_Context && mp_Context->thread() != QThread::currentThread()) {
        // No context of the group can be current here: the application thread deletes
        // the lists later; until then they stay in the book.
        QPointer<SharedContext> self(this);
        qel::util::WorkerDelegate::invoke([self, id] {
            if (self)
                self->glDeleteLists(id);
        });
        return;
    }
    GroupContextScope scope(this);
    if (scope.usable() && ::glIsList(id))
        ::glDeleteLists(id, it->second);
    m_DisplayLists.erase(it);
}

} // namespace gui
} // namespace qel
