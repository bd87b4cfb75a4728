#pragma once

// Runs shared with scripted peers: the application settings naming the peers, the job of
// a cube beside a slab, and the XML of jobs a peer could return.

#include "dunmire/IndentationRunSupport.h"

#include "dunmire/network/GridProtocol.h"
#include "dunmire/network/NetworkSettings.h"

#include "kernel/main/app/Overseer.h"

#include <QSettings>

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

/// A job as a peer returns it for one position of the local job: a grid of that position
/// alone with the local directions; one result per (direction, angle) given.
inline GridJob *returnedJob(const GridJob &local, const Vector4 &position,
                            const std::vector<std::pair<int, double>> &results, double area = 1.5)
{
    Grid *grid = local.getGrid()->clone();
    grid->setPositions({new Vector4(position)});
    auto *job = new GridJob(local.getMovingElement(), local.getStaticElement(), grid);
    for (const auto &result : results) {
        qel::collision::ElementMatrixMap matrices;
        matrices[local.getMovingElement()] = qel::math::Matrix<double, 4, 4>::identity();
        job->addResult(matrices, nullptr, area, QStringLiteral("fabricated"), grid->getPositions()->front(),
                       (*grid->getRotations())[std::size_t(result.first)], result.second);
    }
    job->acquireIndicies();
    return job;
}

} // namespace networkrun
