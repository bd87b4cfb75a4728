#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/gui/SharedContext.h"

#include <QOpenGLWidget>
#include <QPointer>

namespace qel {
namespace gui {

/// Base of every 3-D view: its context shares GL objects with the shared context, and
/// its initialisation, painting and resizing run while the shared GL mutex is held, so
/// no other thread does GL work meanwhile. Subclasses override glInit, glPaint and
/// glResize instead of Qt's hooks.
class OSTREL_EXPORT LockableGLWidget : public QOpenGLWidget
{
public:
    /// Locks the shared mutex of a widget's context for its scope, as the context's own
    /// guard does; survives the widget.
    class OSTREL_EXPORT LockHelper
    {
    public:
        LockHelper(LockableGLWidget *widget, bool lock, bool makeCurrent);
        LockableGLWidget *getWidget() const { return mp_Widget.data(); }

    private:
        QPointer<LockableGLWidget> mp_Widget;
        SharedContext::LockHelper m_Guard;
    };

    /// context is not owned and must outlive the widget.
    LockableGLWidget(SharedContext *context, QWidget *parent);

    void lock();
    void unlock();
    void lockAndMakeCurrent();
    void unlockAndDoneCurrent();
    unsigned int glGenLists(int count);
    void glDeleteLists(unsigned int id);
    SharedContext *sharedContext() const { return mp_SharedContext; }

    virtual void glInit() {}
    virtual void glPaint() {}
    virtual void glResize(int width, int height) {}

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;

private:
    SharedContext *mp_SharedContext;
};

} // namespace gui
} // namespace qel
