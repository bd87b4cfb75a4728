#include "ostrel/elements/MeshModel.h"

#include "ostrel/render/GLMeshDrawer.h"
#include "ostrel/render/SelectedFacesState.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"

#include <QMutexLocker>
#include <QOpenGLContext>

#include <GL/gl.h>

namespace qel {
namespace scene {

MeshModel::MeshModel() : m_GLMesh(new GLMeshDrawer)
{
    m_GLMesh->bind(&m_LoadedMesh);
}

MeshModel::~MeshModel()
{
    delete m_VariableMesh;
    m_VariableMesh = nullptr;
    deleteTriMesh();
}

namespace {

/// Deletes a drawer on the application thread. Its list lives in the views' shared
/// group: with no context current, the shared context's own one is made current so that
/// the list is freed.
void deleteDrawerInItsGroup(GLMeshDrawer *drawer)
{
    gui::SharedContext *shared = _GlobalContext();
    gui::SharedContext::LockHelper guard(shared, true, false);
    const bool switched = QOpenGLContext::currentContext() == nullptr && shared->makeCurrent();
    delete drawer;
    if (switched)
        shared->doneCurrent();
}

} // namespace

void MeshModel::deleteTriMesh()
{
    GLMeshDrawer *drawer = m_GLMesh;
    m_GLMesh = nullptr;
    if (drawer == nullptr)
        return;
    // A drawer that never compiled anything holds no GL objects and can go on any
    // thread; only GL objects must be deleted on the application thread.
    if (!drawer->holdsGLObjects()) {
        delete drawer;
        return;
    }
    drawer->bind(nullptr); // the mesh goes with this model
    if (util::WorkerDelegate::isApplicationThread()) {
        deleteDrawerInItsGroup(drawer);
        return;
    }
    // Never wait for the application thread here: a command may let go of a model's last
    // handle while it holds the scene's lock, which the application thread may be waiting
    // for (a load clearing the scene). The drawer is handed over and deleted there later;
    // when the program ends first, it goes without a context (the list with its group).
    util::WorkerDelegate::post([drawer] { deleteDrawerInItsGroup(drawer); }, [drawer] { delete drawer; });
}

CMeshO *MeshModel::boundMesh() const
{
    return m_GLMesh ? m_GLMesh->mesh() : nullptr;
}

void MeshModel::Enable(int ioMask)
{
    if (ioMask & IOM_WEDGTEXCOORD)
        updateDataMask(MM_WEDGTEXCOORD);
    if (ioMask & IOM_FACECOLOR)
        updateDataMask(MM_FACECOLOR);
    if (ioMask & IOM_FACEQUALITY)
        updateDataMask(MM_FACEQUALITY);
}

void MeshModel::updateDataMask(int mask)
{
    CMeshO *m = boundMesh();
    if (m == nullptr)
        return;
    const int todo = mask & ~m_DataMask;
    if (todo & MM_FACEFACETOPO) {
        mesh::updateFaceFaceTopology(*m);
        m_DataMask |= MM_FACEFACETOPO;
    }
    if (todo & MM_VERTFACETOPO) {
        mesh::updateVertexFaceTopology(*m);
        m_DataMask |= MM_VERTFACETOPO;
    }
    if (todo & MM_BORDERFLAG) {
        if ((m_DataMask & MM_FACEFACETOPO) && m->hasFFAdjacency())
            mesh::updateFaceBorderFromFF(*m);
        else
            mesh::updateFaceBorderFromNone(*m);
        mesh::updateVertexBorderFromFaceBorder(*m);
        m_DataMask |= MM_BORDERFLAG;
    }
    if (todo & MM_WEDGTEXCOORD) {
        m->enableWedgeTexCoord();
        TexCoord2f start;
        start.u = 0.5f;
        start.v = 0.5f;
        start.n = -1;
        for (CFaceO &f : m->face)
            for (int j = 0; j < 3; ++j)
                f.SetWT(j, start);
        m_DataMask |= MM_WEDGTEXCOORD;
    }
    if (todo & MM_FACECOLOR) {
        m->enableFaceColor();
        m_DataMask |= MM_FACECOLOR;
    }
    if (todo & MM_FACEMARK) {
        m->enableFaceMark();
        m_DataMask |= MM_FACEMARK;
    }
    if (todo & MM_FACEQUALITY) {
        m->enableFaceQuality();
        m_DataMask |= MM_FACEQUALITY;
    }
}

void MeshModel::clearDataMask(int mask)
{
    m_DataMask &= ~mask;
}

bool MeshModel::Render(GLW::DrawMode dm, GLW::ColorMode cm, GLW::TextureMode tm)
{
    CMeshO *m = boundMesh();
    if (m == nullptr)
        return false;
    if (cm == GLW::CMPerFace && !m->hasFaceColor())
        cm = GLW::CMNone;
    if ((tm == GLW::TMPerWedge || tm == GLW::TMPerWedgeMulti) && !m->hasWedgeTexCoord())
        tm = GLW::TMNone;
    m_LastColorMode = cm;
    m_LastTextureMode = tm;
    if (QOpenGLContext::currentContext() == nullptr)
        return true;

    glPushMatrix();
    glMultMatrixd(m->Tr.data()); // column-major, as GL takes it
    if (m_ActiveMesh == VARIABLE && m == m_VariableMesh) {
        QMutexLocker lock(&m_VariableMeshMutex);
        m_GLMesh->draw(dm, cm, tm);
    } else {
        m_GLMesh->draw(dm, cm, tm);
    }
    glPopMatrix();
    return true;
}

bool MeshModel::RenderSelectedFaces()
{
    CMeshO *m = boundMesh();
    if (m == nullptr || QOpenGLContext::currentContext() == nullptr) {
        if (m)
            m->sfn = 0;
        return true;
    }
    const SelectedFacesState state(0.3, -1.0f);
    glPushMatrix();
    glMultMatrixd(m->Tr.data());
    m->sfn = 0;
    glBegin(GL_TRIANGLES);
    for (const CFaceO &f : m->face) {
        if (f.IsD() || !f.IsS() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        for (int j = 0; j < 3; ++j)
            glVertex3d(f.P(j)[0], f.P(j)[1], f.P(j)[2]);
        ++m->sfn;
    }
    glEnd();
    glPopMatrix();
    return true;
}

void MeshModel::replaceVariableMesh(CMeshO *mesh, bool deleteOld)
{
    QMutexLocker variableLock(&m_VariableMeshMutex);
    QMutexLocker meshLock(&m_MeshMutex);
    CMeshO *old = m_VariableMesh;
    const bool drawerShowedOld = m_GLMesh && m_GLMesh->mesh() == old;
    if (deleteOld && old != nullptr && old != mesh)
        delete old;
    if (drawerShowedOld) {
        m_GLMesh->resetCachedMode();
        m_GLMesh->bind(mesh);
    }
    m_VariableMesh = mesh;
}

void MeshModel::toggleMesh(ModelType type)
{
    if (m_GLMesh == nullptr)
        return;
    if (type == LOADED) {
        m_GLMesh->bind(&m_LoadedMesh);
        m_ActiveMesh = LOADED;
    } else if (type == VARIABLE) {
        m_GLMesh->bind(m_VariableMesh);
        m_ActiveMesh = VARIABLE;
    }
    m_GLMesh->resetCachedMode();
}

void MeshModel::deleteVariableRenderedMesh()
{
    QMutexLocker variableLock(&m_VariableMeshMutex);
    QMutexLocker meshLock(&m_MeshMutex);
    if (m_VariableMesh == nullptr)
        return;
    delete m_VariableMesh;
    m_VariableMesh = nullptr;
    m_ActiveMesh = LOADED;
    if (m_GLMesh)
        m_GLMesh->bind(&m_LoadedMesh);
}

void MeshModel::storeVertexColor()
{
    CMeshO *m = boundMesh();
    m_StoredVertexColors.clear();
    if (m == nullptr)
        return;
    m_StoredVertexColors.reserve(m->vert.size());
    for (const CVertexO &v : m->vert)
        m_StoredVertexColors.push_back(v.C());
}

void MeshModel::restoreVertexColor()
{
    CMeshO *m = boundMesh();
    if (m == nullptr || m_StoredVertexColors.empty() || m_StoredVertexColors.size() != m->vert.size())
        return;
    for (std::size_t i = 0; i < m->vert.size(); ++i)
        m->vert[i].C() = m_StoredVertexColors[i];
}

} // namespace scene
} // namespace qel
