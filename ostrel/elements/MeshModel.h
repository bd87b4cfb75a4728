#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/render/GLDrawModes.h"
#include "ostrel/mesh/MeshIOMask.h"

#include <QRecursiveMutex>

#include <atomic>
#include <memory>
#include <vector>

namespace qel {
namespace scene {

class GLMeshDrawer;

/// One loaded mesh, an optional replacement mesh used only for drawing (for example a
/// simplified copy), the drawer bound to whichever of the two is shown, and the locks
/// around swapping them. Lock order: m_VariableMeshMutex before m_MeshMutex.
class OSTREL_EXPORT MeshModel : public io::Mask
{
public:
    enum ModelType { LOADED = 0, VARIABLE = 1 };

    /// Bits of optional mesh data built by updateDataMask.
    enum DataMask : int {
        MM_BORDERFLAG = 0x01,
        MM_FACEFACETOPO = 0x02,
        MM_WEDGTEXCOORD = 0x04,
        MM_FACECOLOR = 0x08,
        MM_FACEMARK = 0x10,
        MM_VERTFACETOPO = 0x20,
        MM_FACEQUALITY = 0x40
    };

    MeshModel();
    virtual ~MeshModel();
    MeshModel(const MeshModel &) = delete;
    MeshModel &operator=(const MeshModel &) = delete;

    /// The mesh as read and cleaned; picking, saving and face selections use it.
    CMeshO m_LoadedMesh;
    /// Replacement mesh for drawing only; owned; null when none.
    CMeshO *m_VariableMesh = nullptr;
    GLMeshDrawer *m_GLMesh = nullptr;
    QRecursiveMutex m_MeshMutex;
    QRecursiveMutex m_VariableMeshMutex;
    /// Set while the mesh is still being built; views then draw only a box. Read by the
    /// drawing thread while a command thread fills the mesh.
    std::atomic<bool> m_Loading{true};
    int m_DrawMode = GLW::DMNone;
    ModelType m_ActiveMesh = LOADED;
    std::vector<Color4b> m_StoredVertexColors;
    int m_DataMask = 0;

    /// Switches on what a reader reports a file holds: per-wedge texture coordinates
    /// (IOM_WEDGTEXCOORD), per-face colour (IOM_FACECOLOR) and per-face quality
    /// (IOM_FACEQUALITY); other bits need no optional component and are ignored.
    void Enable(int ioMask);
    /// Builds the optional data named by the bits not yet built, on the bound mesh.
    void updateDataMask(int mask);
    /// Forgets that the data was built (frees nothing), so it is built again next time.
    void clearDataMask(int mask);

    /// Draws the bound mesh; false when the drawer is bound to no mesh.
    bool Render(GLW::DrawMode dm, GLW::ColorMode cm, GLW::TextureMode tm);
    /// Draws the faces carrying the SELECTED flag translucently red; always true.
    bool RenderSelectedFaces();

    /// Installs mesh (may be null) as the variable mesh; frees the old one when asked.
    void replaceVariableMesh(CMeshO *mesh, bool deleteOld);
    void toggleMesh(ModelType type);
    /// Frees the variable mesh and binds the drawer to the loaded mesh, keeping the
    /// cached picture until the draw or colour mode changes.
    void deleteVariableRenderedMesh();
    bool isOriginalMeshActive() const { return m_ActiveMesh == LOADED; }
    bool isVariableMeshActive() const { return m_ActiveMesh == VARIABLE; }

    void storeVertexColor();
    /// Writes the stored colours back; nothing when none are stored or the vertex count
    /// changed since.
    void restoreVertexColor();

    /// The mesh the drawer is bound to (null when none).
    CMeshO *boundMesh() const;
    /// The effective colour and texture modes of the last Render.
    GLW::ColorMode lastColorMode() const { return m_LastColorMode; }
    GLW::TextureMode lastTextureMode() const { return m_LastTextureMode; }

private:
    void deleteTriMesh();

    GLW::ColorMode m_LastColorMode = GLW::CMNone;
    GLW::TextureMode m_LastTextureMode = GLW::TMNone;
};

} // namespace scene
} // namespace qel
