/*
 * Brackets the drawing of selected faces: the constructor pushes attribute groups and sets the
 * overlay state, the destructor pops them, so instances must end in reverse order.
 */
#include "ostrel/render/SelectedFacesState.h"

#include <GL/gl.h>

namespace qel {
namespace scene {

SelectedFacesState::SelectedFacesState(double alpha, float polygonOffset)
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Without depth writes the overlay does not hide what is drawn after it.
    glDepthMask(GL_FALSE);
    glColor4d(1.0, 0.0, 0.0, alpha);
    glPolygonOffset(polygonOffset, polygonOffset);
}

SelectedFacesState::~SelectedFacesState()
{
    glPopAttrib();
}

} // namespace scene
} // namespace qel
