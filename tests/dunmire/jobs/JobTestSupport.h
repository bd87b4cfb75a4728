#pragma once

// A scene tree of two mesh models ("lower": two unit squares of four faces, "upper": one
// square), contact stores with chosen faces in time step 0, and a small grid.

#include "kestovar/ModelTree.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"

namespace jobtest {

using namespace collisiontest;
using qel::indentation::Grid;
using qel::indentation::GridJob;
using Vector4 = Grid::Vector4;

using Tree = ModelTree;

/// A new map holding a store of the model whose time step 0 has the faces (one group per
/// edge-connected set); the caller (a result entry) owns it.
inline CollisionGroupsMap *contacts(const ElementHandle &m, std::initializer_list<int> faces)
{
    auto *store = new CollisionGroups(static_cast<SceneVCGModel *>(m.get()));
    store->startNewCollisionForTimeT();
    for (int f : faces)
        store->addNewCollisonFace(&meshOf(m).face[std::size_t(f)]);
    store->finishNewCollisionForTimeT();
    auto *map = new CollisionGroupsMap;
    (*map)[m.get()] = store;
    return map;
}

/// Three positions and two directions with values that survive only a full-precision write.
inline Grid *smallGrid()
{
    auto *positions = new Grid::VectorList;
    auto *rotations = new Grid::VectorList;
    for (int i = 0; i < 3; ++i)
        positions->push_back(new Vector4(i / 3.0, 0.1 * i, -1.0 / 7.0, 1.0));
    rotations->push_back(new Vector4(0.0, 1.0, 0.0, 0.0));
    rotations->push_back(new Vector4(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 0.0));
    qel::indentation::ShieldInfo shield;
    shield.directionStepping = 0.5;
    shield.directionSteppingEnd = 1.0;
    shield.sphereDirection = Vector4(0.0, 1.0, 0.0, 0.0);
    return new Grid(Grid::FULL_SPHERE, &shield, positions, rotations, 1.0 / 3.0, 1.0, 0.0, 0, true, QString());
}

} // namespace jobtest
