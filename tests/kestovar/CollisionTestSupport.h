#pragma once

// Fixtures of the collision tests: mesh models built from generated meshes, binding and
// matrix maps with every model its own part, results maps with fresh stores, and readers
// of what a pass left in them.

#include "ostrel/MeshTestFixtures.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QVector>

#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

namespace collisiontest {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::CollisionGroupsMap;
using qel::collision::ElementHandle;
using qel::collision::ElementMatrixMap;
using qel::collision::ElementSet;
using qel::collision::ElementSetPtr;
using qel::collision::FaceSet;
using qel::collision::GroupBindingMap;
using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::MeshModel;
using qel::scene::SceneVCGModel;
using Matrix = qel::math::Matrix<double, 4, 4>;

/// A mesh model element owning the mesh, with face-face and vertex-face adjacency.
inline ElementHandle model(const QString &name, CMeshO mesh)
{
    auto *meshModel = new MeshModel();
    meshModel->m_LoadedMesh = std::move(mesh);
    qel::scene::mesh::updateFaceFaceTopology(meshModel->m_LoadedMesh);
    qel::scene::mesh::updateVertexFaceTopology(meshModel->m_LoadedMesh);
    return ElementHandle(new SceneVCGModel(meshModel, name));
}

inline CMeshO &meshOf(const ElementHandle &element)
{
    return static_cast<SceneVCGModel *>(element.get())->getMeshModel()->m_LoadedMesh;
}

/// The surface of the cube [x0, x0 + size]^3 (y and z from 0), each side cut into n x n
/// squares of two triangles; corner and edge vertices are shared between sides.
inline CMeshO cube(int n, double size = 1.0, double x0 = 0.0)
{
    QVector<double> xyz;
    QVector<int> corners;
    std::map<std::vector<long>, int> index;
    auto vertex = [&](long i, long j, long k) {
        const std::vector<long> key{i, j, k};
        auto found = index.find(key);
        if (found != index.end())
            return found->second;
        const int id = xyz.size() / 3;
        xyz << x0 + size * double(i) / n << size * double(j) / n << size * double(k) / n;
        index[key] = id;
        return id;
    };
    // For each axis a and side s: the grid of the two other axes.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
            for (int u = 0; u < n; ++u)
                for (int v = 0; v < n; ++v) {
                    auto at = [&](int du, int dv) {
                        long c[3];
                        c[axis] = side * n;
                        c[(axis + 1) % 3] = u + du;
                        c[(axis + 2) % 3] = v + dv;
                        return vertex(c[0], c[1], c[2]);
                    };
                    const int a = at(0, 0), b = at(1, 0), c = at(1, 1), d = at(0, 1);
                    if (side == 1)
                        corners << a << b << c << a << c << d;
                    else
                        corners << a << c << b << a << d << c;
                }
    CMeshO m = meshtest::build(xyz, corners);
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

/// A bumpy height-field patch of (n + 1)^2 vertices over [0, 2]^2: z = base + sign *
/// bumps. Two patches with opposite signs face each other like the cusps of two jaws.
inline CMeshO jawPatch(int n, double base, double sign, double phase)
{
    QVector<double> xyz;
    QVector<int> corners;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 2.0 * i / n;
            const double y = 2.0 * j / n;
            const double bump = 0.15 * std::sin(3.0 * x + phase) * std::cos(2.5 * y - phase) + 0.05 * std::sin(7.0 * x * y);
            xyz << x << y << base + sign * bump;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j, b = a + 1, c = a + n + 2, d = a + n + 1;
            corners << a << d << c << a << c << b;
        }
    CMeshO m = meshtest::build(xyz, corners);
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

/// A scanned piece with faults: three triangles around one edge, a duplicated sliver and
/// a deleted vertex (with its face) that sits right at the partner.
inline CMeshO nonManifoldPiece()
{
    CMeshO m = meshtest::build({0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1, 1.0, 0.0, 0.0, 0.5, 0.5, 0.4},
                               {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 5, 2, 4, 6, 2});
    m.deleteFace(m.face[4]);
    m.deleteVertex(m.vert[6]);
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

/// Every model its own part, in both maps.
inline void bindEach(const std::vector<ElementHandle> &models, GroupBindingMap &first, GroupBindingMap &second)
{
    for (const ElementHandle &m : models) {
        ElementSetPtr set(new ElementSet{m});
        first[m] = set;
        second[m] = set;
    }
}

inline Matrix translation(double x, double y, double z)
{
    return Matrix::translation(x, y, z);
}

inline Matrix rotationZ(double angle)
{
    Matrix m = Matrix::identity();
    m(0, 0) = std::cos(angle);
    m(0, 1) = -std::sin(angle);
    m(1, 0) = std::sin(angle);
    m(1, 1) = std::cos(angle);
    return m;
}

/// Two 4 x 4 cubes 0.1 apart along x, each its own part, both in place; a is the moved one.
struct TwoCubes
{
    TwoCubes()
    {
        bindEach({a, b}, first, second);
        matrices = {{a, Matrix::identity()}, {b, Matrix::identity()}};
    }
    ElementHandle a = model(QStringLiteral("a"), cube(4));
    ElementHandle b = model(QStringLiteral("b"), cube(4, 1.0, 1.1));
    GroupBindingMap first, second;
    ElementMatrixMap matrices;
};

/// A results map with one fresh store per model; deletes them when it goes.
struct Results
{
    explicit Results(const std::vector<ElementHandle> &models)
    {
        for (const ElementHandle &m : models)
            map[m.get()] = new CollisionGroups(static_cast<SceneVCGModel *>(m.get()));
    }
    ~Results()
    {
        for (auto &entry : map)
            delete entry.second;
    }
    Results(const Results &) = delete;
    Results &operator=(const Results &) = delete;

    CollisionGroups *of(const ElementHandle &m) { return map.at(m.get()); }
    /// Face indices of every group of the newest step of the model.
    std::set<size_t> lastFaces(const ElementHandle &m)
    {
        std::set<size_t> out;
        CollisionGroups *g = of(m);
        if (g->getCollisionTimes() == 0)
            return out;
        for (CollisionGroup *group : *g->getCollisionGroupTimeT(g->getCollisionTimes() - 1))
            for (const CFaceO *f : group->getFaces())
                out.insert(meshOf(m).index(f));
        return out;
    }

    CollisionGroupsMap map;
};

inline std::set<size_t> indicesOf(const CMeshO &mesh, const FaceSet &faces)
{
    std::set<size_t> out;
    for (const CFaceO *f : faces)
        out.insert(mesh.index(f));
    return out;
}

} // namespace collisiontest
