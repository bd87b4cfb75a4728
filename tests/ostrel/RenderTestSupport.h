#pragma once

// Known scenes for the drawing tests: coloured cubes as mesh elements and a view of a
// fixed size whose frame is read back as an image.

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/scene/Scene.h"

#include <QColor>
#include <QImage>
#include <QtTest>

namespace rendertest {

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

/// A closed unit cube around the origin with outward faces.
inline qel::scene::MeshModel *cubeMesh()
{
    auto *model = new qel::scene::MeshModel();
    qel::scene::CMeshO &m = model->m_LoadedMesh;
    m.addVertices(8);
    for (int i = 0; i < 8; ++i)
        m.vert[std::size_t(i)].P() =
            qel::scene::Point3d((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5);
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto &f : faces)
        m.addFace(std::size_t(f[0]), std::size_t(f[1]), std::size_t(f[2]));
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    qel::scene::mesh::updateBoundingBox(m);
    model->m_Loading = false;
    return model;
}

/// A cube element of the colour; the caller adds it to a scene.
inline SceneVCGModel *cube(const QString &name, const QColor &colour)
{
    auto *element = new SceneVCGModel(cubeMesh(), name);
    element->setModelColor(colour);
    return element;
}

inline void moveTo(SceneElement *element, double x, double y, double z)
{
    element->setTransformMatrix(SceneElement::Matrix::translation(x, y, z));
}

/// A shown view of a fixed size on the scene.
struct View
{
    explicit View(const qel::util::VyrPointer<qel::scene::Scene> &scene) : panel(scene, nullptr)
    {
        panel.resize(160, 120);
        panel.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&panel); }
    /// Paints a frame now and returns it.
    QImage frame() { return panel.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    qel::gui::ScenePanel panel;
};

inline QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

inline bool isReddish(const QColor &c)
{
    return c.red() > 120 && c.green() < 60 && c.blue() < 60;
}

inline bool isBluish(const QColor &c)
{
    return c.blue() > 120 && c.red() < 60 && c.green() < 60;
}

inline QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace rendertest
