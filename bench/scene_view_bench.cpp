// Times a 3-D view of a large mesh: paint time of a 1-million-face model with 100,000
// selected faces (first frame, which compiles the display list, and later frames), the
// plain way of sending every triangle on every frame beside it; and pick latency on the
// same model with the face hierarchy against the test of every face.
// Needs a display (run it under xvfb-run). Usage: scene_view_bench [faces] [selected]
#include "bench/BumpyGrid.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qel::scene;

namespace {

double ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

/// The plain way: every triangle sent again on every frame, no display list.
void drawImmediate(const CMeshO &m)
{
    glBegin(GL_TRIANGLES);
    for (const CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j) {
            glNormal3d(f.V(j)->N()[0], f.V(j)->N()[1], f.V(j)->N()[2]);
            glVertex3d(f.cP(j)[0], f.cP(j)[1], f.cP(j)[2]);
        }
    glEnd();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long selected = argc > 2 ? std::atol(argv[2]) : 100000;
    constexpr int Frames = 10;

    qel::util::VyrPointer<Scene> scene = qel::gui::Viewer::getInstance()->getGlobalScene();
    auto start = std::chrono::steady_clock::now();
    auto *model = new SceneVCGModel(bench::bumpyGrid(faces), QStringLiteral("Grid"));
    // The view is shown (and paints once) before the model joins the scene, so that the
    // first timed frame is the one that compiles the model.
    qel::gui::ScenePanel panel(scene, nullptr);
    panel.resize(800, 600);
    panel.show();
    app.processEvents();
    panel.grabFramebuffer();
    scene->addElement(model);
    std::vector<unsigned int> chosen;
    for (long i = 0; i < selected; ++i)
        chosen.push_back(unsigned(i * (faces / std::max(1L, selected))));
    model->addFaceSelection(chosen);
    std::printf("mesh: %ld faces, %ld selected, built in %.0f ms\n", long(model->getMeshModel()->m_LoadedMesh.fn),
                selected, ms(start));

    start = std::chrono::steady_clock::now();
    panel.grabFramebuffer();
    std::printf("paint, first frame (compiles the display list): %.1f ms\n", ms(start));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i)
        panel.grabFramebuffer();
    std::printf("paint, later frames: %.1f ms per frame\n", ms(start) / Frames);

    model->clearFaceSelection();
    panel.grabFramebuffer();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i)
        panel.grabFramebuffer();
    std::printf("paint, later frames without selection: %.1f ms per frame\n", ms(start) / Frames);
    model->addFaceSelection(chosen);

    // Reference: the same mesh sent triangle by triangle every frame in the view's context.
    panel.makeCurrent();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawImmediate(model->getMeshModel()->m_LoadedMesh);
        glFinish();
    }
    std::printf("reference, every triangle sent every frame: %.1f ms per frame\n", ms(start) / Frames);
    panel.doneCurrent();

    // Picks: rays straight down through random points of the grid.
    const SceneElement::Matrix m = model->getCompleteTransformMatrix();
    QRandomGenerator random(7);
    std::vector<Line3d> rays;
    for (int i = 0; i < 200; ++i) {
        const double u = random.generateDouble() - 0.5, v = random.generateDouble() - 0.5;
        const SceneElement::Vector4 p = m * SceneElement::Vector4(u, v, 0.0, 1.0);
        rays.emplace_back(Point3d(p[0], p[1], p[2] + 300.0), Point3d(p[0], p[1], p[2] - 300.0));
    }
    const CFaceO *face = nullptr;
    Point3d point;
    double distance = 0.0;
    start = std::chrono::steady_clock::now();
    model->intersect(rays[0], &face, point, distance, false);
    std::printf("pick hierarchy built on the first pick: %.0f ms\n", ms(start));

    std::vector<const CFaceO *> every, tree;
    start = std::chrono::steady_clock::now();
    for (const Line3d &ray : rays) {
        face = nullptr;
        model->intersectEveryFace(ray, &face, point, distance, false);
        every.push_back(face);
    }
    const double everyMs = ms(start) / rays.size();
    start = std::chrono::steady_clock::now();
    for (const Line3d &ray : rays) {
        face = nullptr;
        model->intersect(ray, &face, point, distance, false);
        tree.push_back(face);
    }
    const double treeMs = ms(start) / rays.size();
    std::printf("pick, every face tested: %.2f ms per pick\n", everyMs);
    std::printf("pick, face hierarchy: %.4f ms per pick (%.0fx), same faces: %s\n", treeMs, everyMs / treeMs,
                every == tree ? "yes" : "NO");
    return every == tree ? 0 : 1;
}
