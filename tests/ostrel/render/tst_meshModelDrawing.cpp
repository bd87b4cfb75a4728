#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/render/GLMeshDrawer.h"
#include "ostrel/elements/MeshModel.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QtTest>

using namespace qel::scene;
using namespace meshtest;

/// Mesh models drawing into a real GL context.
class TestMeshModelDrawing : public QObject
{
    Q_OBJECT

private slots:
    void deletingTheVariableMeshKeepsThePicture();
};

void TestMeshModelDrawing::deletingTheVariableMeshKeepsThePicture()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QFAIL("no OpenGL context: the drawing tests need a display");

    {
        MeshModel model;
        model.m_LoadedMesh = quad();
        model.replaceVariableMesh(new CMeshO(tetrahedron()), true);
        model.toggleMesh(MeshModel::VARIABLE);
        QVERIFY(model.Render(GLW::DMSmooth, GLW::CMNone, GLW::TMNone));
        QCOMPARE(model.m_GLMesh->cachedDrawMode(), GLW::DMSmooth);
        model.deleteVariableRenderedMesh();
        QVERIFY(model.isOriginalMeshActive());
        QCOMPARE(model.boundMesh(), &model.m_LoadedMesh);
        // The compiled picture of the freed mesh is still the one replayed.
        QCOMPARE(model.m_GLMesh->cachedDrawMode(), GLW::DMSmooth);
        QVERIFY(model.m_GLMesh->holdsGLObjects());
        model.toggleMesh(MeshModel::LOADED);
        QCOMPARE(model.m_GLMesh->cachedDrawMode(), GLW::DMLast);
        QVERIFY(model.Render(GLW::DMFlat, GLW::CMNone, GLW::TMNone));
    }
    context.doneCurrent();
}

QTEST_MAIN(TestMeshModelDrawing)
#include "tst_meshModelDrawing.moc"
