// libFuzzer target: the "allcollisiongroups" reader fed with arbitrary documents against
// a small scene (a root holding the models "lower" and "upper"). Every input must end in
// a map or null without a crash, a hang or an allocation sized by the document.

#include "FuzzSupport.h"
#include "kestovar/io/XMLCollisionTools.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

/// An element kind that only holds children.
class Root : public SceneElement
{
public:
    Root() : SceneElement(QStringLiteral("root")) {}
    QString getTypeName() const override { return QStringLiteral("Root"); }

protected:
    void drawGL() override {}
    void initializeGL() override {}
};

SceneElement::Handle strip(const QString &name)
{
    auto *mesh = new qel::scene::MeshModel();
    qel::scene::CMeshO &m = mesh->m_LoadedMesh;
    for (int i = 0; i < 4; ++i) {
        m.addVertex(qel::scene::Point3d(i, 0, 0));
        m.addVertex(qel::scene::Point3d(i, 1, 0));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        m.addFace(2 * i, 2 * i + 2, 2 * i + 1);
        m.addFace(2 * i + 1, 2 * i + 2, 2 * i + 3);
    }
    qel::scene::mesh::updateFaceFaceTopology(m);
    qel::scene::mesh::updateVertexFaceTopology(m);
    return SceneElement::Handle(new SceneVCGModel(mesh, name));
}

struct Scene
{
    Scene()
    {
        fuzz::initialise();
        root->addChild(strip(QStringLiteral("lower")));
        root->addChild(strip(QStringLiteral("upper")));
    }
    ~Scene() { root->clearChilds(); }
    SceneElement::Handle root{new Root()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Scene scene;
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    qel::collision::CollisionGroupsMap *map = qel::collision::XMLCollisionTools::readCollisionGroups(&reader, scene.root.get());
    qel::collision::XMLCollisionTools::deleteCollisionGroups(map);
    return 0;
}
