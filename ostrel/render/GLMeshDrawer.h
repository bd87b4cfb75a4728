#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/render/GLDrawModes.h"

#include <QOpenGLContext>
#include <QPointer>

namespace qel {
namespace scene {

class CMeshO;

/// Draws one mesh with fixed-function OpenGL. What it drew is kept in a display list
/// per combination of draw mode and colour mode and replayed while the combination
/// stays the same, so a large mesh costs one compile per change of mode. The drawer is
/// bound to one mesh at a time (or none); binding does not drop the cached list, which
/// callers rely on to keep showing a picture whose mesh they already freed.
class OSTREL_EXPORT GLMeshDrawer
{
public:
    GLMeshDrawer() = default;
    /// Deletes the display list; must run with a context current that shares with the
    /// one the list was compiled in (else the list is left to that context).
    ~GLMeshDrawer();
    GLMeshDrawer(const GLMeshDrawer &) = delete;
    GLMeshDrawer &operator=(const GLMeshDrawer &) = delete;

    void bind(CMeshO *mesh) { m_Mesh = mesh; }
    CMeshO *mesh() const { return m_Mesh; }

    /// Forgets the cached combination so that the next draw compiles again.
    void resetCachedMode() { m_CachedDrawMode = GLW::DMLast; }
    GLW::DrawMode cachedDrawMode() const { return m_CachedDrawMode; }
    GLW::ColorMode cachedColorMode() const { return m_CachedColorMode; }

    /// True when GL objects exist that must be deleted in their context.
    bool holdsGLObjects() const { return m_List != 0; }
    /// The compiled display list (0 for none), valid in the group it was made in.
    unsigned int displayList() const { return m_List; }

    /// Draws the bound mesh (or replays the cache) into the current context; without a
    /// current context nothing is drawn.
    void draw(GLW::DrawMode dm, GLW::ColorMode cm, GLW::TextureMode tm);

private:
    void drawMesh(GLW::DrawMode dm, GLW::ColorMode cm) const;

    CMeshO *m_Mesh = nullptr;
    unsigned int m_List = 0;
    /// The share group the list was compiled in; null once every context of it is gone
    /// (the list with it). A context counts as usable when it belongs to this group.
    QPointer<QOpenGLContextGroup> m_ListGroup;
    GLW::DrawMode m_CachedDrawMode = GLW::DMLast;
    GLW::ColorMode m_CachedColorMode = GLW::CMLast;
};

} // namespace scene
} // namespace qel
