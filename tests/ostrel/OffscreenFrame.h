#pragma once

// An off-screen GL context and frame for the drawing tests: a scene element drawn under an
// orthographic view into a black frame and read back as an image.

#include "ostrel/scene/SceneElement.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <GL/gl.h>

#include <memory>

namespace rendertest {

/// The test creates the surface and the context, makes the context current and sets the
/// frame (of the size and attachments it needs) in its initTestCase.
struct OffscreenFrame
{
    /// Draws the element over x from left to right and y from bottom to top (depth -200
    /// to 200) into the cleared frame and returns the frame.
    QImage render(qel::scene::SceneElement *element, double left, double right, double bottom, double top)
    {
        frame->bind();
        glViewport(0, 0, frame->width(), frame->height());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(left, right, bottom, top, -200, 200);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        element->draw();
        glFinish();
        const QImage image = frame->toImage().convertToFormat(QImage::Format_RGB32);
        frame->release();
        return image;
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> frame;
};

} // namespace rendertest
