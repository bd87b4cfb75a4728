#include "ostrel/gui/LockableGLWidget.h"

#include "ostrel/gui/SharedContext.h"

#include <QOpenGLContext>

namespace qel {
namespace gui {

LockableGLWidget::LockHelper::LockHelper(LockableGLWidget *widget, bool lock, bool makeCurrent)
    : mp_Widget(widget), m_Guard(widget ? widget->sharedContext() : nullptr, lock, makeCurrent)
{
}

LockableGLWidget::LockableGLWidget(SharedContext *context, QWidget *parent)
    : QOpenGLWidget(parent, Qt::WindowFlags()), mp_SharedContext(context)
{
}

void LockableGLWidget::lock()
{
    mp_SharedContext->lock();
}

void LockableGLWidget::unlock()
{
    mp_SharedContext->unlock();
}

void LockableGLWidget::lockAndMakeCurrent()
{
    mp_SharedContext->lockAndMakeCurrent();
}

void LockableGLWidget::unlockAndDoneCurrent()
{
    mp_SharedContext->unlockAndDoneCurrent();
}

unsigned int LockableGLWidget::glGenLists(int count)
{
    return mp_SharedContext->glGenLists(count);
}

void LockableGLWidget::glDeleteLists(unsigned int id)
{
    mp_SharedContext->glDeleteLists(id);
}

void LockableGLWidget::initializeGL()
{
    mp_SharedContext->lock();
    // The first view defines the shared context's format and share group. Later views
    // are already sharing: Qt::AA_ShareOpenGLContexts (set by the viewer) makes every
    // widget context share with the global share context, and so does the own context.
    if (!mp_SharedContext->hasContext())
        mp_SharedContext->setContext(context());
    glInit();
    mp_SharedContext->unlock();
}

void LockableGLWidget::paintGL()
{
    mp_SharedContext->lock();
    glPaint();
    mp_SharedContext->unlock();
}

void LockableGLWidget::resizeGL(int width, int height)
{
    mp_SharedContext->lock();
    glResize(width, height);
    mp_SharedContext->unlock();
}

} // namespace gui
} // namespace qel
