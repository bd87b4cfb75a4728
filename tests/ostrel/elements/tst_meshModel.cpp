/*
 * Checks how MeshModel keeps its data mask, the optional arrays of its mesh and the mesh it draws
 * in step with each other. Enable() and updateDataMask() build data and set bits, clearDataMask()
 * takes bits away, and a bit that is set stops a rebuild. The remaining tests cover the drawing
 * modes that Render() settles on, ownership of the replaceable variable mesh, stored vertex
 * colours and destruction on another thread. Each test makes its own model, so no state passes
 * between them.
 */
#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/elements/MeshModel.h"

#include <QtTest>

#include <memory>
#include <thread>

using namespace qel::scene;
using namespace meshtest;

namespace {

// Writes three digits per face, one for each edge in order, then a bar and one digit per vertex.
// Two meshes with equal strings have the same border flags.
QString borders(const CMeshO &m)
{
    QString s;
    for (const CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            s += f.IsB(j) ? '1' : '0';
    s += '|';
    for (const CVertexO &v : m.vert)
        s += v.IsB() ? '1' : '0';
    return s;
}

/// An open strip of three triangles with one interior vertex on the rim.
CMeshO strip()
{
    return build({0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 3, 1, 4, 3, 1, 2, 4});
}

} // namespace

class TestMeshModel : public QObject
{
    Q_OBJECT

private slots:
    void startsEmptyAndLoading();
    void enableBuildsOnlyWhatTheFileHolds();
    void borderFlagsWithAndWithoutAdjacency();
    void clearedDataIsBuiltAgain();
    void renderFallsBackWithoutFaceColours();
    void variableMeshReplacement();
    void vertexColoursAreRestoredOnlyWhenTheyFit();
    void destroyedOnAWorkerThread();
};

void TestMeshModel::startsEmptyAndLoading()
{
    MeshModel model;
    QVERIFY(model.m_Loading);
    // These are the values of a model that nobody has touched yet. The later tests count on the
    // mask starting at 0.
    QCOMPARE(model.m_DrawMode, 0);
    QCOMPARE(model.m_DataMask, 0);
    QVERIFY(model.isOriginalMeshActive());
    QVERIFY(!model.isVariableMeshActive());
    QCOMPARE(model.boundMesh(), &model.m_LoadedMesh);
    QVERIFY(model.m_LoadedMesh.isEmpty());
    QVERIFY(model.m_LoadedMesh.bbox.IsNull());
    QVERIFY(model.m_LoadedMesh.Tr.isIdentity());
}

void TestMeshModel::enableBuildsOnlyWhatTheFileHolds()
{
    MeshModel model;
    model.m_LoadedMesh = quad();
    model.Enable(MeshModel::IOM_WEDGTEXCOORD | MeshModel::IOM_FACECOLOR | MeshModel::IOM_VERTNORMAL);
    // Three flags go in but the mask gains just two bits, 8 + 4, and two optional arrays appear.
    // The IOM_ flags describe a file's content and are not the bits of m_DataMask.
    QCOMPARE(model.m_DataMask, 12);
    QVERIFY(!model.m_LoadedMesh.hasFaceQuality());
    QVERIFY(model.m_LoadedMesh.hasFaceColor());
    QVERIFY(model.m_LoadedMesh.hasWedgeTexCoord());
    QVERIFY(!model.m_LoadedMesh.hasFFAdjacency());
    // New texture coordinates start with u = 0.5 and n = -1.
    QCOMPARE(model.m_LoadedMesh.face[1].WT(2).u, 0.5f);
    QCOMPARE(model.m_LoadedMesh.face[1].WT(2).n, short(-1));

    // A second call must not reset what a reader filled in meanwhile.
    TexCoord2f read;
    // The value must differ from the initial 0.5, or a reset would go unnoticed.
    read.u = 0.25f;
    model.m_LoadedMesh.face[0].SetWT(0, read);
    model.Enable(MeshModel::IOM_WEDGTEXCOORD | MeshModel::IOM_FACECOLOR);
    QCOMPARE(model.m_DataMask, 12);
    QCOMPARE(model.m_LoadedMesh.face[0].WT(0).u, 0.25f);

    // Face quality only for a file that holds it.
    model.Enable(MeshModel::IOM_FACEQUALITY);
    // Bits add up over calls: the 12 from before stays set.
    QCOMPARE(model.m_DataMask, 12 | MeshModel::MM_FACEQUALITY);
    QVERIFY(model.m_LoadedMesh.hasFaceQuality());
    QCOMPARE(model.m_LoadedMesh.face[1].Q(), 0.0f);
}

void TestMeshModel::borderFlagsWithAndWithoutAdjacency()
{
    MeshModel sorted;
    sorted.m_LoadedMesh = strip();
    // This model is asked for border flags alone, so they must be found without stored adjacency.
    // The mask must not claim any adjacency afterwards either.
    sorted.updateDataMask(MeshModel::MM_BORDERFLAG);
    QCOMPARE(sorted.m_DataMask, int(MeshModel::MM_BORDERFLAG));

    MeshModel adjacent;
    adjacent.m_LoadedMesh = strip();
    adjacent.updateDataMask(MeshModel::MM_FACEFACETOPO);
    // The order matters here: with the adjacency built first, the border flags can make use of it.
    adjacent.updateDataMask(MeshModel::MM_BORDERFLAG);
    QCOMPARE(adjacent.m_DataMask, 3);

    // Edges 1-3 and 1-4 are each shared by two faces and get 0. Face (0, 1, 3) has the edges 0-1,
    // 1-3, 3-0 and gives 101, face (1, 4, 3) gives 010 and face (1, 2, 4) gives 110. Each of the
    // five vertices touches an open edge.
    QCOMPARE(borders(sorted.m_LoadedMesh), QString("101010110|11111"));
    QCOMPARE(borders(adjacent.m_LoadedMesh), borders(sorted.m_LoadedMesh));
}

void TestMeshModel::clearedDataIsBuiltAgain()
{
    MeshModel model;
    model.m_LoadedMesh = tetrahedron();
    model.updateDataMask(MeshModel::MM_VERTFACETOPO);
    QCOMPARE(fanOf(model.m_LoadedMesh, model.m_LoadedMesh.vert[0]), (std::set<std::size_t>{0, 1, 2}));

    // Deleting a face leaves the mask alone, so the model does not notice that its vertex-face
    // links are out of date. The fan of vertex 0 still counts three faces below.
    model.m_LoadedMesh.deleteFace(model.m_LoadedMesh.face[1]);
    model.updateDataMask(MeshModel::MM_VERTFACETOPO); // already built: nothing happens
    QCOMPARE(fanOf(model.m_LoadedMesh, model.m_LoadedMesh.vert[0]).size(), std::size_t(3));

    // Clearing the bit is what makes the next updateDataMask() build the links again. Code that
    // changes the faces has to do this before it relies on the links.
    model.clearDataMask(MeshModel::MM_VERTFACETOPO);
    QCOMPARE(model.m_DataMask, 0);
    model.updateDataMask(MeshModel::MM_VERTFACETOPO);
    for (const CVertexO &v : model.m_LoadedMesh.vert)
        QCOMPARE(fanOf(model.m_LoadedMesh, v), facesUsing(model.m_LoadedMesh, v));
}

void TestMeshModel::renderFallsBackWithoutFaceColours()
{
    MeshModel model;
    model.m_LoadedMesh = quad();
    // The quad has neither face colours nor wedge texture coordinates yet, so both requested modes
    // drop to none while drawing still succeeds.
    QVERIFY(model.Render(GLW::DMSmooth, GLW::CMPerFace, GLW::TMPerWedge));
    QCOMPARE(model.lastColorMode(), GLW::CMNone);
    QCOMPARE(model.lastTextureMode(), GLW::TMNone);
    model.Enable(MeshModel::IOM_FACECOLOR);
    QVERIFY(model.Render(GLW::DMSmooth, GLW::CMPerFace, GLW::TMPerWedgeMulti));
    QCOMPARE(model.lastColorMode(), GLW::CMPerFace);
    // Face colours were enabled but texture coordinates were not, so the multi-texture mode drops
    // to none as well.
    QCOMPARE(model.lastTextureMode(), GLW::TMNone);
}

void TestMeshModel::variableMeshReplacement()
{
    MeshModel model;
    model.m_LoadedMesh = quad();
    auto *simplified = new CMeshO(tetrahedron());
    // The model takes over the mesh, so the test never deletes it.
    model.replaceVariableMesh(simplified, true);
    // The drawer showed the loaded mesh, so it stays there.
    QCOMPARE(model.boundMesh(), &model.m_LoadedMesh);
    model.toggleMesh(MeshModel::VARIABLE);
    QCOMPARE(model.boundMesh(), simplified);
    QVERIFY(model.isVariableMeshActive());

    auto *simpler = new CMeshO(quad());
    model.replaceVariableMesh(simpler, true); // frees `simplified`, drawer follows
    QCOMPARE(model.boundMesh(), simpler);

    model.replaceVariableMesh(nullptr, true);
    QCOMPARE(model.m_VariableMesh, static_cast<CMeshO *>(nullptr));
    // With the variable mesh gone, Render() reports false and the model does not switch back by
    // itself. The caller has to toggle to the loaded mesh to see something again.
    QVERIFY(!model.Render(GLW::DMSmooth, GLW::CMNone, GLW::TMNone));
    QVERIFY(model.isVariableMeshActive());
    model.toggleMesh(MeshModel::LOADED);
    QVERIFY(model.Render(GLW::DMSmooth, GLW::CMNone, GLW::TMNone));

    // Handing in the mesh that is installed already must not free it.
    auto *same = new CMeshO(quad());
    model.replaceVariableMesh(same, true);
    model.replaceVariableMesh(same, true);
    QCOMPARE(model.m_VariableMesh, same);
    // Reads through the pointer after the second call, which is valid only if the mesh was kept.
    QCOMPARE(model.m_VariableMesh->vn, 4);
}

void TestMeshModel::vertexColoursAreRestoredOnlyWhenTheyFit()
{
    MeshModel model;
    model.m_LoadedMesh = quad();
    model.restoreVertexColor(); // nothing stored: nothing happens
    model.m_LoadedMesh.vert[2].C() = Color4b(1, 2, 3, 4);
    model.storeVertexColor();
    model.m_LoadedMesh.vert[2].C() = Color4b(9, 9, 9, 9);
    model.restoreVertexColor();
    QCOMPARE(model.m_LoadedMesh.vert[2].C(), Color4b(1, 2, 3, 4));

    model.m_LoadedMesh.vert[2].C() = Color4b(9, 9, 9, 9);
    // The mesh now has five vertices but four stored colours. Nothing is restored then, not even
    // for vertex 2, whose index still exists.
    model.m_LoadedMesh.addVertex(Point3d(5, 5, 5));
    model.restoreVertexColor();
    QCOMPARE(model.m_LoadedMesh.vert[2].C(), Color4b(9, 9, 9, 9));
}

void TestMeshModel::destroyedOnAWorkerThread()
{
    // A model built and dropped by a command thread holds no GL objects and must not
    // wait for the application thread (which is blocked in join() here).
    auto model = std::make_unique<MeshModel>();
    model->m_LoadedMesh = quad();
    // Gives the model a variable mesh too, so that its destructor has both meshes to drop on the
    // worker.
    model->replaceVariableMesh(new CMeshO(quad()), true);
    // The lambda holds a reference to the local pointer, so join() must come before the pointer is
    // read again or goes out of scope. A destructor that waited for this thread would hang the
    // test here.
    std::thread worker([&model] { model.reset(); });
    worker.join();
    QVERIFY(!model);
}

QTEST_MAIN(TestMeshModel)
#include "tst_meshModel.moc"
