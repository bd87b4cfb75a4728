#pragma once

#include "ostrel/OstrelExport.h"

namespace qel {
namespace scene {

/// The GL state in which selected faces are drawn over their mesh: translucent red,
/// without lighting or texture, depth-tested but not written, pulled towards the viewer
/// by the polygon offset so that they win against the faces beneath. The constructor
/// pushes the attributes it changes and sets the state; the destructor pops them.
///
/// Thread: the thread that holds the current GL context, between glBegin/glEnd pairs.
class OSTREL_EXPORT SelectedFacesState
{
public:
    SelectedFacesState(double alpha, float polygonOffset);
    ~SelectedFacesState();

    SelectedFacesState(const SelectedFacesState &) = delete;
    SelectedFacesState &operator=(const SelectedFacesState &) = delete;
};

} // namespace scene
} // namespace qel
