/*
 * Draws round, viewer-facing markers with fixed-function OpenGL. A caller makes the texture once,
 * holds a MarkerState while drawing, fetches the facing matrix once and then calls drawMarker()
 * for each point, setting the colour in between. All of it needs the current GL context.
 */
#include "dunmire/scene/MarkerDrawing.h"

#include "ostrel/render/SceneDrawer.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace indentation {

unsigned int makeMarkerTexture(unsigned int *name)
{
    if (*name)
        return *name;
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient gradient(QPointF(256.0, 256.0), 256.0);
        // The colour runs linearly from centre to rim: halfway out, at radius 128, the grey is
        // (255 + 187) / 2 = 221.
        gradient.setColorAt(0.0, Qt::white);
        gradient.setColorAt(1.0, QColor(187, 187, 187, 255));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(0.0, 0.0, 512.0, 512.0));
    }
    // This format stores the bytes as R, G, B, A on every platform, which is what GL_RGBA with
    // GL_UNSIGNED_BYTE reads below.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLint previous = 0;
    // The caller's texture binding is remembered and put back after the upload.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    *name = texture;
    return texture;
}

MarkerState::MarkerState(unsigned int texture)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    // Without the depth test markers show through the models drawn before them, and a later marker
    // covers an earlier one.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Modulating multiplies the texture by the current colour, so one white-to-grey image serves
    // markers of every colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

MarkerState::~MarkerState()
{
    glPopAttrib();
}

qel::math::Matrix<double, 4, 4> facingMatrix()
{
    using Matrix = qel::math::Matrix<double, 4, 4>;
    // A rotation's transpose is its inverse, so it cancels the view's rotation. Without a current
    // view the identity stays and quads lie in the scene's x-y plane.
    Matrix facing = Matrix::identity();
    if (const Matrix *view = qel::scene::SceneDrawer::currentTransformPointer())
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                facing(r, c) = (*view)(c, r);
    return facing;
}

void drawMarker(double x, double y, double z, const qel::math::Matrix<double, 4, 4> &facing, double h)
{
    glPushMatrix();
    // Translating before rotating turns the quad about its own centre. The texture's circle
    // touches the quad's edges, so h is the visible radius: h = 2 gives a disc 4 units across.
    glTranslated(x, y, z);
    glMultMatrixd(&facing(0, 0));
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 1.0);
    glVertex3d(-h, h, 0.0);
    glTexCoord2d(1.0, 1.0);
    glVertex3d(h, h, 0.0);
    glTexCoord2d(1.0, 0.0);
    glVertex3d(h, -h, 0.0);
    glTexCoord2d(0.0, 0.0);
    glVertex3d(-h, -h, 0.0);
    glEnd();
    glPopMatrix();
}

} // namespace indentation
} // namespace scene
} // namespace qel
