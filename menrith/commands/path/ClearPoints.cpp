/*
 * Clears both trajectory results within one claimed structure change, handing their setters empty
 * lists rather than null pointers.
 */
#include "menrith/commands/path/ClearPoints.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

namespace qel {
namespace commands {
namespace trajectory {

const QString ClearPoints::CommandName = QStringLiteral("clearpoints");
bool ClearPoints::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ClearPoints::create);

qel::main::Command *ClearPoints::create()
{
    return new ClearPoints();
}

ClearPoints::ClearPoints() : Command(new qel::main::CommandDescriptor(tr("Deletes all collision points"), CommandName))
{
    m_CommandExecution = InApplicationThread;
}

void ClearPoints::execute()
{
    // Taken before either result is touched and held to the end, so both are emptied under the
    // same claim.
    const auto structureChange = qel::commands::scene::claimStructureChange("Trajectory", CommandName);
    qel::trajectory::TrajectoryHandler *controller = qel::trajectory::TrajectoryHandler::getInstance();
    // The setter gets the address of this local, which lives until execute returns.
    const qel::trajectory::PointList noPoints;
    controller->getTrajectoryInfo()->setPoints(&noPoints);
    // The four advanced lists go in with one call, so execute never leaves poses or deltas
    // standing beside triangles that are gone.
    const qel::trajectory::TriangleList noTriangles;
    const qel::trajectory::MatrixMapList noMaps;
    const qel::trajectory::DeltaMap noDeltas;
    const qel::trajectory::ProperMotionFlags noFlags;
    controller->getAdvancedTrajectoryInfo()->setTrianglesAndMatrices(&noTriangles, &noMaps, &noDeltas, &noFlags);
    QEL_LOG(qel::log::Information, "Trajectory", "All trajectory points were removed");
}

} // namespace trajectory
} // namespace commands
} // namespace qel
