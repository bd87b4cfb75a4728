/*
 * Builds the two events that hand a trajectory result to listeners, one for a point path and one
 * for a triangle path. Each constructor fixes its own event type and stores the given pointers as
 * they are, so an event is only a view: it copies no container, and its destructor frees none. The
 * base class receives no payload, so listeners need the concrete type to reach the mp_ members.
 */
#include "menrith/events/NewPathEvent.h"

#include "menrith/TrajectoryEvents.h"

namespace qel {
namespace events {
namespace trajectory {

NewPathEvent::NewPathEvent(const qel::trajectory::PointList *points, const qel::trajectory::DeltaMap *deltas,
                           const qel::trajectory::MatrixMapList *matrixMaps, const qel::scene::SceneElement *element,
                           const qel::trajectory::ProperMotionFlags *isProperMotion)
    : Event(PATH_AVAILABLE, nullptr, nullptr, false), mp_Points(points), mp_Deltas(deltas), mp_MatrixMaps(matrixMaps),
      mp_Element(element), mp_IsProperMotion(isProperMotion)
{
}

NewPathEvent::~NewPathEvent() = default;

NewAdvancedPathEvent::NewAdvancedPathEvent(const qel::trajectory::TriangleList *triangles,
                                           const qel::trajectory::DeltaMap *deltas,
                                           const qel::trajectory::MatrixMapList *matrixMaps,
                                           const qel::trajectory::ProperMotionFlags *isProperMotion)
    : Event(ADVANCEDPATH_AVAILABLE, nullptr, nullptr, false), mp_Triangles(triangles), mp_Deltas(deltas),
      mp_MatrixMaps(matrixMaps), mp_IsProperMotion(isProperMotion)
{
}

NewAdvancedPathEvent::~NewAdvancedPathEvent() = default;

} // namespace trajectory
} // namespace events
} // namespace qel
