#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/render/GLMeshDrawer.h"
#include "ostrel/elements/MeshModel.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QtTest>

#include <GL/gl.h>

#include <atomic>
#include <thread>

using namespace qel::scene;
using namespace meshtest;

/// Mesh models drawing into a real GL context.
class TestMeshModelDrawing : public QObject
{
    Q_OBJECT

private slots:
    void deletingTheVariableMeshKeepsThePicture();
    void droppedOnACommandThreadWithoutWaiting();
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

void TestMeshModelDrawing::droppedOnACommandThreadWithoutWaiting()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QFAIL("no OpenGL context: the drawing tests need a display");

    auto *model = new MeshModel;
    model->m_LoadedMesh = quad();
    QVERIFY(model->Render(GLW::DMSmooth, GLW::CMNone, GLW::TMNone));
    const unsigned list = model->m_GLMesh->displayList();
    QVERIFY(list != 0 && glIsList(list));

    // A command thread lets go of the model's last handle while the application thread
    // does not serve its events (it waits for a lock the command may hold, as a load
    // clearing the scene does). The command must get on without the application thread.
    std::atomic<bool> dropped{false};
    std::thread command([&] {
        delete model;
        dropped = true;
    });
    for (int i = 0; i < 2000 && !dropped; ++i)
        QThread::msleep(10);
    const bool withoutWaiting = dropped;
    while (!dropped) // let a command that waits for this thread end, then report it
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    command.join();
    QVERIFY2(withoutWaiting, "dropping a drawn model on a command thread waited for the application thread");

    // The list goes with the application thread's next turn, in the group it was made in.
    QVERIFY(glIsList(list));
    QTRY_VERIFY(!glIsList(list));
    context.doneCurrent();
}

QTEST_MAIN(TestMeshModelDrawing)
#include "tst_meshModelDrawing.moc"
