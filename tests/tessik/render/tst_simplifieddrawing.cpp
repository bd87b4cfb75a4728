// A simplified copy shown by a mesh model: drawing sends only its live faces and
// vertices, and picks on the model hit live faces of the loaded mesh.

#include "tests/tessik/commands/LodCommandSupport.h"

#include "ostrel/gui/panels/VCGModelGUI.h"
#include "ostrel/mesh/MeshLine3.h"
#include "ostrel/render/GLMeshDrawer.h"
#include "tessik/simplify/MeshCopy.h"
#include "tessik/simplify/QuadricSimplifier.h"

#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QtTest>

#include <GL/gl.h>

#include <vector>

using namespace lodcommandtest;
using qel::scene::CFaceO;
using qel::scene::Point3d;

namespace {

/// A copy of the model's loaded mesh simplified to a quarter of its faces, shown as the
/// model's variable mesh.
void showSimplifiedCopy(MeshModel *mesh)
{
    auto *copy = new CMeshO();
    QVERIFY(qel::lod::simplify::copyForSimplification(mesh->m_LoadedMesh, *copy, nullptr));
    qel::lod::simplify::QuadricSimplifier simplifier(*copy);
    simplifier.init();
    simplifier.setTargetFaces(copy->fn / 4);
    while (simplifier.doOptimization() && simplifier.faceCount() > copy->fn / 4) {
    }
    simplifier.finish();
    mesh->replaceVariableMesh(copy, true);
    mesh->toggleMesh(MeshModel::VARIABLE);
}

/// Counts the primitives of one token kind that a draw hands to GL (feedback mode).
int fedBack(MeshModel &mesh, qel::scene::GLW::DrawMode mode, GLfloat token)
{
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    mesh.Render(mode, qel::scene::GLW::CMNone, qel::scene::GLW::TMNone);
    const GLint used = glRenderMode(GL_RENDER);
    int count = 0;
    for (GLint i = 0; i < used;) {
        const GLfloat kind = buffer[std::size_t(i)];
        if (kind == GL_POLYGON_TOKEN) {
            const int corners = int(buffer[std::size_t(i) + 1]);
            count += token == GL_POLYGON_TOKEN ? 1 : 0;
            i += 2 + 3 * corners;
        } else if (kind == GL_POINT_TOKEN) {
            count += token == GL_POINT_TOKEN ? 1 : 0;
            i += 4;
        } else if (kind == GL_LINE_TOKEN || kind == GL_LINE_RESET_TOKEN) {
            i += 7;
        } else {
            i += 1;
        }
    }
    return count;
}

/// The whole 20 x 20 grid inside the view volume, nothing culled.
void viewWholeGrid()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 21, -1, 21, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
}

} // namespace

class TestSimplifiedDrawing : public QObject
{
    Q_OBJECT

private slots:
    void drawingSendsOnlyLiveElements();
    void picksHitLiveFacesOfTheLoadedMesh();
    void setlodChangesWhatIsShown();
};

// "setlod" at 30 %: the model's panel counts the faces drawn and the drawing sends them;
// back at 1, both show the loaded mesh again.
void TestSimplifiedDrawing::setlodChangesWhatIsShown()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QFAIL("no OpenGL context: the drawing tests need a display");
    commandtest::resetScene();
    SceneVCGModel *model = addBumpyModel(QStringLiteral("M"), 20);
    MeshModel *mesh = model->getMeshModel();
    std::unique_ptr<qel::gui::VCGModelGUI> panel(new qel::gui::VCGModelGUI(model));
    auto *faces = panel->getWidget()->findChild<QLabel *>(QStringLiteral("faceCount"));
    QVERIFY(faces);
    QCOMPARE(faces->text(), QStringLiteral("800"));
    viewWholeGrid();

    QCOMPARE(run(QStringLiteral("setlod(M,0.3)")), QString());
    const int shown = variableFaces(model);
    QVERIFY2(shown >= 239 && shown <= 240, qPrintable(QString::number(shown)));
    QTRY_COMPARE(faces->text(), QStringLiteral("%1 of 800").arg(shown));
    QCOMPARE(fedBack(*mesh, qel::scene::GLW::DMFlat, GL_POLYGON_TOKEN), shown);

    QCOMPARE(run(QStringLiteral("setlod(M,1)")), QString());
    QTRY_COMPARE(faces->text(), QStringLiteral("800"));
    QCOMPARE(fedBack(*mesh, qel::scene::GLW::DMFlat, GL_POLYGON_TOKEN), 800);
    panel.reset();
    commandtest::resetScene();
    context.doneCurrent();
}

void TestSimplifiedDrawing::drawingSendsOnlyLiveElements()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QFAIL("no OpenGL context: the drawing tests need a display");
    {
        std::unique_ptr<SceneVCGModel> model(bumpyModel(QStringLiteral("M"), 20));
        MeshModel *mesh = model->getMeshModel();
        showSimplifiedCopy(mesh);
        const CMeshO &copy = *mesh->m_VariableMesh;
        QVERIFY(copy.fn < int(copy.face.size()) && copy.vn < int(copy.vert.size()));

        viewWholeGrid();
        QCOMPARE(fedBack(*mesh, qel::scene::GLW::DMFlat, GL_POLYGON_TOKEN), copy.fn);
        mesh->toggleMesh(MeshModel::VARIABLE); // a fresh list for the next mode
        QCOMPARE(fedBack(*mesh, qel::scene::GLW::DMPoints, GL_POINT_TOKEN), copy.vn);
        // The loaded mesh, for comparison, sends every face.
        mesh->toggleMesh(MeshModel::LOADED);
        QCOMPARE(fedBack(*mesh, qel::scene::GLW::DMFlat, GL_POLYGON_TOKEN), 800);
        mesh->replaceVariableMesh(nullptr, true);
    }
    context.doneCurrent();
}

void TestSimplifiedDrawing::picksHitLiveFacesOfTheLoadedMesh()
{
    std::unique_ptr<SceneVCGModel> model(bumpyModel(QStringLiteral("M"), 20));
    MeshModel *mesh = model->getMeshModel();
    showSimplifiedCopy(mesh);
    const CMeshO &loaded = mesh->m_LoadedMesh;
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 20; x += 3) {
            const CFaceO *face = nullptr;
            Point3d hit;
            double distance = 0;
            const Point3d target(x + 0.3, y + 0.6, 0);
            QVERIFY(model->intersect(qel::scene::Line3d(target + Point3d(0, 0, 5), target), &face, hit, distance, false));
            QVERIFY(face >= loaded.face.data() && face < loaded.face.data() + loaded.face.size());
            QVERIFY(!face->IsD());
            // The hit lies on the loaded surface, not on the coarser copy.
            QVERIFY(std::abs(hit[2] - std::sin(hit[0] * 0.4) * std::cos(hit[1] * 0.3)) < 0.05);
        }
}

QTEST_MAIN(TestSimplifiedDrawing)
#include "tst_simplifieddrawing.moc"
