/*
 * Exercises the face queries of a selection plane and a selection sphere, and the saving and
 * restoring of a face selection through the scene history. The geometric tests build small meshes
 * with known face numbers, place them beside a selector or ask a lone sphere directly, and compare
 * the reported face indices per element. The history test writes a model's selection into a
 * savepoint, changes the selection and checks that loading brings the saved one back.
 */
#include "tests/ostrel/MeshTestFixtures.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/history/SceneHistory.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QtTest>

using namespace scenetest;
using qel::scene::FaceMap;
using qel::scene::MeshModel;
using qel::scene::Scene;
using qel::scene::SceneSelectionPlane;
using qel::scene::SceneSphere;
using qel::scene::SceneVCGModel;
using ScenePtr = qel::util::VyrPointer<Scene>;

namespace {

/// Two unit squares: faces 0 and 1 lie in z = 0, faces 2 and 3 in z = -1.
meshtest::CMeshO twoFloors()
{
    return meshtest::build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, -1, 1, 0, -1, 1, 1, -1, 0, 1, -1},
                               {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
}

// The mesh is moved into the model before the optional topology is built, so the vertex fans are
// computed on the mesh the element will use.
Handle meshElement(const QString &name, meshtest::CMeshO mesh, bool withFans)
{
    auto *model = new MeshModel();
    model->m_LoadedMesh = std::move(mesh);
    if (withFans)
        qel::scene::mesh::updateVertexFaceTopology(model->m_LoadedMesh);
    return Handle(new SceneVCGModel(model, name));
}

// A missing key is read as an empty list, so a comparison fails with a readable difference when an
// element was not reported.
std::vector<unsigned int> facesOf(const FaceMap &map, const Handle &element)
{
    const auto found = map.find(element);
    return found == map.end() ? std::vector<unsigned int>() : found->second;
}

} // namespace

class TestFaceSelectors : public QObject
{
    Q_OBJECT
private slots:
    void planeReportsFacesOnOrAbove_data()
    {
        QTest::addColumn<bool>("withFans");
        // Both rows expect the same faces, so the plane has to find them with or without vertex
        // fans.
        QTest::newRow("vertex fans") << true;
        QTest::newRow("no adjacency") << false;
    }

    void planeReportsFacesOnOrAbove()
    {
        QFETCH(bool, withFans);
        Handle parent(new TestElement("parent"));
        Handle mesh = meshElement("floors", twoFloors(), withFans);
        Handle plane(new SceneSelectionPlane());
        parent->addChild(mesh);
        parent->addChild(plane);

        // The plane is still where its constructor put it. Faces 0 and 1 lie in z = 0 and count as
        // above, the floor at z = -1 does not.
        const FaceMap above = static_cast<SceneSelectionPlane *>(plane.get())->getFacesAbove();
        QCOMPARE(facesOf(above, mesh), (std::vector<unsigned int>{0, 1}));

        static_cast<SceneSelectionPlane *>(plane.get())->setPlaneBase(Vector4(0, 0, -2, 1));
        QCOMPARE(facesOf(static_cast<SceneSelectionPlane *>(plane.get())->getFacesAbove(), mesh),
                 (std::vector<unsigned int>{0, 1, 2, 3}));
        static_cast<SceneSelectionPlane *>(plane.get())->setPlaneBase(Vector4(0, 0, 5, 1));
        // With the base at z = 5 the map itself must be empty, so an element without hits gets no
        // entry at all.
        QVERIFY(static_cast<SceneSelectionPlane *>(plane.get())->getFacesAbove().empty());
        parent->clearChilds();
    }

    void sphereReportsFacesReachingIntoIt()
    {
        Handle root(new TestElement("root"));
        SphereHolder holder;
        // Corner 0 of the near mesh lies exactly on the sphere.
        Handle nearMesh = meshElement("near", meshtest::build({50, 0, 0, 60, 0, 0, 60, 10, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0},
                                                                   {0, 1, 2, 3, 4, 5}),
                                      true);
        Handle farMesh = meshElement("far", meshtest::quad(), true);
        // The shift by 500 is in the element's matrix, not in its vertices, so this mesh stays out
        // of the result only if the query applies the placement.
        farMesh->setTransformMatrix(translation(500.0, 0.0, 0.0));
        root->addChild(holder.handle);
        root->addChild(nearMesh);
        root->addChild(farMesh);

        const FaceMap inside = holder.sphere()->getFacesInside();
        // Face 0 touches the sphere with corner (50, 0, 0) alone, its other corners have x = 60,
        // so one corner on the surface is enough. Face 1 lies close to the origin.
        QCOMPARE(facesOf(inside, nearMesh), (std::vector<unsigned int>{0, 1}));
        QVERIFY(inside.find(farMesh) == inside.end());
        root->clearChilds();
    }

    void faceWithAllCornersOutsideIsNotInside()
    {
        SphereHolder holder;
        Handle mesh = meshElement("wide", meshtest::build({60, 0, 0, -60, 10, 0, -60, -10, 0, 10, 0, 0, 11, 0, 0, 10, 1, 0},
                                                              {0, 1, 2, 3, 4, 5}),
                                  true);
        const auto *model = static_cast<const SceneVCGModel *>(mesh.get());
        const auto &faces = model->getMeshModel()->m_LoadedMesh.face;
        // The corners are 60 and about 60.8 away from the origin, yet the triangle covers the
        // origin itself. It still does not count, because the corners decide.
        QVERIFY(!holder.sphere()->isInside(mesh.get(), &faces[0]));
        QVERIFY(holder.sphere()->isInside(mesh.get(), &faces[1]));
    }

    void selectionSavepointRestoresTheFaceSelection()
    {
        ScenePtr scene(new Scene());
        // The callback captures the scene pointer by reference, so the scene must be declared
        // before the history and outlive it.
        qel::scene::SceneHistory history([&scene] { return scene.get(); });
        Handle mesh = meshElement("jaw", twoFloors(), true);
        scene->addElement(mesh);
        auto *model = static_cast<SceneVCGModel *>(mesh.get());
        model->addFaceSelection(std::vector<unsigned int>{1, 3});

        qel::history::Savepoint savepoint("s");
        history.saveSelection(&savepoint);
        QVERIFY(savepoint.getData("selection").contains("<selection ref=\"jaw\" count=\"2\"><face>1</face><face>3</face></selection>"));

        model->clearFaceSelection();
        // Face 0 is selected before loading to show that loading replaces the current selection
        // instead of adding to it.
        model->addFaceSelection(std::vector<unsigned int>{0});
        history.loadSelection(savepoint.getData("selection"));
        const auto &faces = model->getMeshModel()->m_LoadedMesh.face;
        QVERIFY(model->isFaceSelected(&faces[1]));
        QVERIFY(model->isFaceSelected(&faces[3]));
        QVERIFY(!model->isFaceSelected(&faces[0]));

        // A selection without faces empties the element's selection.
        history.loadSelection("<?xml version=\"1.0\"?><selections><selection ref=\"jaw\" count=\"0\"/></selections>");
        QVERIFY(!model->isFaceSelected());
        scene->cleanScene();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }
};

QTEST_MAIN(TestFaceSelectors)
#include "tst_faceselectors.moc"
