#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

namespace qel {
namespace events {
namespace trajectory {

/// "PATH_AVAILABLE": a simple run's result. The pointers point into the firing command's
/// containers, which it clears right after firing: listeners copy what they need while the
/// event is delivered (synchronously).
class MENRITH_EXPORT NewPathEvent : public qel::main::Event
{
public:
    NewPathEvent(const qel::trajectory::PointList *points, const qel::trajectory::DeltaMap *deltas,
                 const qel::trajectory::MatrixMapList *matrixMaps, const qel::scene::SceneElement *element,
                 const qel::trajectory::ProperMotionFlags *isProperMotion);
    virtual ~NewPathEvent();

    const qel::trajectory::PointList *mp_Points;
    const qel::trajectory::DeltaMap *mp_Deltas;
    const qel::trajectory::MatrixMapList *mp_MatrixMaps;
    const qel::scene::SceneElement *mp_Element;
    const qel::trajectory::ProperMotionFlags *mp_IsProperMotion;
};

/// "ADVANCEDPATH_AVAILABLE": a triangle run's result; pointers as for NewPathEvent.
class MENRITH_EXPORT NewAdvancedPathEvent : public qel::main::Event
{
public:
    NewAdvancedPathEvent(const qel::trajectory::TriangleList *triangles, const qel::trajectory::DeltaMap *deltas,
                         const qel::trajectory::MatrixMapList *matrixMaps,
                         const qel::trajectory::ProperMotionFlags *isProperMotion);
    virtual ~NewAdvancedPathEvent();

    const qel::trajectory::TriangleList *mp_Triangles;
    const qel::trajectory::DeltaMap *mp_Deltas;
    const qel::trajectory::MatrixMapList *mp_MatrixMaps;
    const qel::trajectory::ProperMotionFlags *mp_IsProperMotion;
};

} // namespace trajectory
} // namespace events
} // namespace qel
