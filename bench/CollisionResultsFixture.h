/*
 * Builds the same triangle mesh twice, puts both into the global scene, then fills the store of
 * groups that the collision handler answers for each. The faces are all added before any group is
 * made, because the groups are given the addresses of faces.
 */
#pragma once

// Two mesh models "upper" and "lower" in the global scene with generated collision results:
// `steps` time steps of `groups` groups each, one small triangle per group. Shared by the
// diagram and report benchmarks.
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QColor>

#include <vector>

namespace benchfixture {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;

// Answers the stores in the order upper, lower. With groups at 0 every step still adds an empty
// list.
inline std::vector<CollisionGroups *> buildModels(int steps, int groups)
{
    qel::collision::Handler::getInstance();
    std::vector<qel::util::VyrPointer<qel::scene::SceneElement>> models;
    for (const char *name : {"upper", "lower"}) {
        auto *mesh = new qel::scene::MeshModel();
        qel::scene::CMeshO &m = mesh->m_LoadedMesh;
        const size_t faces = size_t(steps) * size_t(groups);
        m.addVertices(3 * faces);
        for (size_t f = 0; f < faces; ++f) {
            // Triangles stand in rows of 1000, one unit apart: face 2345 has its corner at x =
            // 345, y = 2 and, as 2345 % 7 is 0, legs of 0.5.
            const double x = double(f % 1000), y = double(f / 1000);
            const double size = 0.5 + double(f % 7) * 0.1;
            m.vert[3 * f].P() = qel::scene::Point3d(x, y, 0);
            m.vert[3 * f + 1].P() = qel::scene::Point3d(x + size, y, 0);
            m.vert[3 * f + 2].P() = qel::scene::Point3d(x, y + size, 0);
            m.addFace(3 * f, 3 * f + 1, 3 * f + 2);
        }
        qel::util::VyrPointer<qel::scene::SceneElement> element(new qel::scene::SceneVCGModel(mesh, QLatin1String(name)));
        qel::scene::GlobalScene::get()->addElement(element);
        models.push_back(element);
    }
    std::vector<CollisionGroups *> results;
    for (const auto &element : models) {
        CollisionGroups *store = qel::collision::Handler::getInstance()->getCollisionGroup(element.get());
        store->reset();
        qel::scene::CMeshO &m = static_cast<qel::scene::SceneVCGModel *>(element.get())->getMeshModel()->m_LoadedMesh;
        // Runs on across the steps, so no two groups of a model share a face: with 10 groups a
        // step, group 3 of step 2 takes face 23 and id 24.
        size_t next = 0;
        long id = 1;
        for (int s = 0; s < steps; ++s) {
            auto *list = new CollisionGroups::GroupList();
            for (int g = 0; g < groups; ++g) {
                auto *group = new CollisionGroup(id++, true);
                group->setName(QString::number(g));
                // Hues repeat after 360 groups, as 37 and 360 share no factor; group 10 gets 370 %
                // 360 = 10.
                group->setColor(QColor::fromHsv((g * 37) % 360, 255, 255));
                group->addFace(&m.face[next++]);
                list->push_back(group);
            }
            store->addCollisionGroupsAndIncTimeT(list);
        }
        results.push_back(store);
    }
    return results;
}

} // namespace benchfixture
