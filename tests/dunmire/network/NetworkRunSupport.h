#pragma once

// Runs shared with scripted peers: the application settings naming the peers, the job of
// a cube beside a slab, and the XML of jobs a peer could return.

#include "dunmire/IndentationRunSupport.h"

#include "dunmire/jobs/ReturnedJobCheck.h"
#include "dunmire/network/GridProtocol.h"
#include "dunmire/network/NetworkSettings.h"

#include "kernel/main/app/Overseer.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QSettings>

#include <optional>

namespace networkrun {

using namespace indentationrun;
namespace settings = qel::indentation::network;

/// Peers as the user lists them; discovery off, nothing listening.
inline void usePeers(const QStringList &peers)
{
    QSettings *store = qel::main::qelSettings();
    store->setValue(settings::ClientsKey, peers);
    store->setValue(settings::BonjourDiscoveryKey, false);
    store->setValue(settings::ListenEnabledKey, false);
    GridManager::getInstance()->settingsChanged();
}

inline QByteArray xmlOf(const GridJob &job)
{
    return qel::indentation::protocol::jobDocument(job);
}

/// A job as an honest peer returns it for one position of the local job: a grid of that
/// position alone with the local directions; one result per (direction, angle) given, with
/// the element matrices a local worker places there, collision groups for every model of
/// the scene (the moving model's first face in contact) and their area, unless one is
/// given.
inline GridJob *returnedJob(const GridJob &local, const Vector4 &position,
                            const std::vector<std::pair<int, double>> &results,
                            std::optional<double> area = std::nullopt)
{
    Grid *grid = local.getGrid()->clone();
    grid->setPositions({new Vector4(position)});
    auto *job = new GridJob(local.getMovingElement(), local.getStaticElement(), grid);
    const qel::indentation::ReturnedJobExpectations expected = qel::indentation::returnedJobExpectations(local);
    for (const auto &result : results) {
        Vector4 *direction = (*grid->getRotations())[std::size_t(result.first)];
        auto *groups = new qel::collision::CollisionGroupsMap;
        double contact = 0.0;
        for (const qel::scene::SceneElement *element : expected.models) {
            const auto *model = static_cast<const qel::scene::SceneVCGModel *>(element);
            auto *store = new qel::collision::CollisionGroups(model);
            store->addCollisionGroupsAndIncTimeT(new qel::collision::CollisionGroups::GroupList);
            if (element == local.getMovingElement().get()) {
                store->addGroupFromFaces({&model->getMeshModel()->m_LoadedMesh.face.front()}, 0);
                contact = store->getCollisonAreaForTimeT(0);
            }
            (*groups)[element] = store;
        }
        job->addResult(expected.placement(position, *direction, result.second), groups, area ? *area : contact,
                       QStringLiteral("returned"), grid->getPositions()->front(), direction, result.second);
    }
    job->acquireIndicies();
    return job;
}

} // namespace networkrun
