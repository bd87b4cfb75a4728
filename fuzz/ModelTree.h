#pragma once

// A small scene tree for the readers that resolve element names below a root: a root
// holding two mesh models, "lower" and "upper", each a strip of six faces (two rows of
// four vertices) with its face-face and vertex-face adjacency. Made once per process.

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/SceneElement.h"

#include <cstddef>

namespace fuzz {

/// An element kind that only holds children.
class Root : public qel::scene::SceneElement
{
public:
    Root() : SceneElement(QStringLiteral("root")) {}
    QString getTypeName() const override { return QStringLiteral("Root"); }

protected:
    void drawGL() override {}
    void initializeGL() override {}
};

inline qel::scene::SceneElement::Handle strip(const QString &name)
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
    qel::scene::mesh::updateTopology(m);
    return qel::scene::SceneElement::Handle(new qel::scene::SceneVCGModel(mesh, name));
}

/// The root of the tree (the application is set up first).
inline const qel::scene::SceneElement *modelTree()
{
    struct Tree
    {
        Tree()
        {
            root->addChild(strip(QStringLiteral("lower")));
            root->addChild(strip(QStringLiteral("upper")));
        }
        ~Tree() { root->clearChilds(); }
        qel::scene::SceneElement::Handle root{new Root()};
    };
    static Tree tree;
    return tree.root.get();
}

} // namespace fuzz
