/*
 * Draws one mesh element with fixed-function OpenGL, between one push and one pop of the attribute
 * state. drawGL draws the normals if wanted and sets the material. It then shows a bounding box
 * while the mesh is loading or unbound, and otherwise the mesh followed by its selected faces.
 * Those faces go through a display list that is compiled again when m_SelectionVersion has moved
 * past the version the list was built from. Mesh and selection are drawn under m_RenderMutex; the
 * selection has a read-write lock of its own.
 */
#include "ostrel/elements/SceneVCGModel.h"

#include "ostrel/render/GLMeshDrawer.h"
#include "ostrel/render/SelectedFacesState.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"

#include <QMutexLocker>
#include <QOpenGLContext>

#include <GL/gl.h>

namespace qel {
namespace scene {

void SceneVCGModel::initializeGL()
{
    // The drawer works with display lists only; it has no arrays or buffers to refresh.
}

void SceneVCGModel::drawNormals()
{
    CMeshO *m = mp_MeshModel->boundMesh();
    if (m == nullptr)
        return;
    const double scale = getScalingFactor();
    // Dividing by the scale cancels the glScaled below, so a unit normal is drawn at 1 % of the
    // diameter: with diameter 200 and scale 2 the length is 1 mesh unit, which appears as 2.
    const double length = double(float(0.01 * getBoundingSphereDiameter() / scale));
    glPushMatrix();
    glScaled(scale, scale, scale);
    glEnable(GL_COLOR_MATERIAL);
    glColor3d(0.0, 0.0, 0.9);
    glBegin(GL_LINES);
    if (m_RenderPerFace) {
        for (const CFaceO &f : m->face) {
            if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
                continue;
            const Point3d c = (f.cP(0) + f.cP(1) + f.cP(2)) / 3.0;
            const Point3d e = c + f.cN() * length;
            glVertex3d(c[0], c[1], c[2]);
            glVertex3d(e[0], e[1], e[2]);
        }
    } else {
        for (const CVertexO &v : m->vert) {
            if (v.IsD())
                continue;
            const Point3d e = v.cP() + v.cN() * length;
            glVertex3d(v.cP()[0], v.cP()[1], v.cP()[2]);
            glVertex3d(e[0], e[1], e[2]);
        }
    }
    glEnd();
    glDisable(GL_COLOR_MATERIAL);
    glPopMatrix();
}

void SceneVCGModel::drawGL()
{
    if (mp_MeshModel == nullptr)
        return;
    // Comes after the null check, so that the early return cannot leave the attribute stack
    // unbalanced.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (m_RenderNormals)
        drawNormals();
    const double opacity = getOpacity();
    if (opacity != 1.0)
        glEnable(GL_BLEND);

    if (m_Settings.advancedColoring) {
        glDisable(GL_COLOR_MATERIAL);
        const QColor *colours[3] = {&m_Settings.ambientColor, &m_Settings.diffuseColor, &m_Settings.specularColor};
        const GLenum targets[3] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR};
        for (int i = 0; i < 3; ++i) {
            const GLfloat c[4] = {GLfloat(colours[i]->redF()), GLfloat(colours[i]->greenF()),
                                  GLfloat(colours[i]->blueF()), GLfloat(opacity)};
            glMaterialfv(GL_FRONT_AND_BACK, targets[i], c);
        }
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, GLfloat(m_Settings.shininess));
    } else {
        // The material is set outright: with colour tracking on, a colour equal to the
        // current one (restored by the previous model's attribute pop) may leave the
        // material of the model drawn before in place.
        const GLfloat c[4] = {GLfloat(m_Settings.modelColor.redF()), GLfloat(m_Settings.modelColor.greenF()),
                              GLfloat(m_Settings.modelColor.blueF()), GLfloat(opacity)};
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
        glColor4fv(c);
        glEnable(GL_COLOR_MATERIAL);
    }
    // The uniform glScaled further down also scales the normals; without rescaling them the
    // lighting would change with the model's size.
    glEnable(GL_RESCALE_NORMAL);

    bool boxOnly = false;
    {
        QMutexLocker lock(&mp_MeshModel->m_MeshMutex);
        // The mutex covers only this look at the model; it is released again before any drawing
        // starts.
        boxOnly = mp_MeshModel->m_Loading || mp_MeshModel->boundMesh() == nullptr;
    }
    if (boxOnly) {
        glDisable(GL_LIGHTING);
        const Box &b = getBoundingBox(true);
        // The ten strip points give nine edges: the loop 0-1-2-3, the link 0-6 and the loop
        // 6-7-4-5. The three pairs in lines add the remaining links, so each of the twelve edges
        // is drawn once.
        static const int strip[] = {0, 1, 2, 3, 0, 6, 7, 4, 5, 6};
        static const int lines[] = {1, 7, 2, 4, 3, 5};
        glBegin(GL_LINE_STRIP);
        for (int i : strip)
            glVertex3d(b.getCorner(i)[0], b.getCorner(i)[1], b.getCorner(i)[2]);
        glEnd();
        glBegin(GL_LINES);
        for (int i : lines)
            glVertex3d(b.getCorner(i)[0], b.getCorner(i)[1], b.getCorner(i)[2]);
        glEnd();
    } else {
        QMutexLocker lock(&m_RenderMutex);
        if (m_Settings.wireframe) {
            // Saved separately so that line mode ends before the selected faces are drawn.
            glPushAttrib(GL_POLYGON_BIT);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        }
        const double s = getScalingFactor();
        // Mesh corners are in unscaled mesh coordinates. The selected faces below rely on this
        // scale too, and glPopAttrib does not undo it because it restores no matrix contents.
        glScaled(s, s, s);
        mp_MeshModel->Render(GLW::DrawMode(mp_MeshModel->m_DrawMode),
                             m_RenderPerFace ? GLW::CMPerFace : GLW::CMPerVert, GLW::TMNone);
        if (m_Settings.wireframe)
            glPopAttrib();
        glDrawSelectedFaces();
        if (mp_MeshModel->isVariableMeshActive() && mp_MeshModel->boundMesh() == mp_MeshModel->m_VariableMesh)
            mp_MeshModel->deleteVariableRenderedMesh();
    }
    glDisable(GL_RESCALE_NORMAL);
    glPopAttrib();
}

// Sends the corners straight from the mesh, so the caller must hold m_SelectionLock and the face
// pointers must still be valid. It runs either directly or while a display list is being recorded.
void SceneVCGModel::drawSelectedFaceTriangles() const
{
    glBegin(GL_TRIANGLES);
    for (const CFaceO *f : m_SelectedFaces) {
        if (!f->V(0) || !f->V(1) || !f->V(2))
            continue;
        for (int j = 0; j < 3; ++j)
            glVertex3d(f->cP(j)[0], f->cP(j)[1], f->cP(j)[2]);
    }
    glEnd();
}

void SceneVCGModel::glDrawSelectedFaces()
{
    const SelectedFacesState state(getOpacity(), -2.0f);
    // Drawing never waits for a selection command: while the lock is busy the list of
    // the last selection is shown (or, without one, nothing for one frame). The faces
    // are compiled into a display list once per selection change.
    // Lists live in the views' shared group; a context outside it draws directly.
    qel::gui::SharedContext *shared = _GlobalContext();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *own = shared->glContext();
    const bool inGroup = current && own && (current == own || QOpenGLContext::areSharing(current, own));
    if (m_SelectionLock.tryLockForRead()) {
        const quint64 version = m_SelectionVersion;
        // The list name is requested at the first non-empty selection, so an element that never
        // had one uses none.
        if (inGroup && m_SelectionList == 0 && !m_SelectedFaces.empty())
            m_SelectionList = shared->glGenLists(1);
        if (!inGroup || m_SelectionList == 0) {
            drawSelectedFaceTriangles();
        } else if (version != m_SelectionListVersion) {
            // GL_COMPILE records without drawing; the glCallList at the end shows the result. An
            // emptied selection also raises the version and is recorded as an empty list.
            glNewList(m_SelectionList, GL_COMPILE);
            drawSelectedFaceTriangles();
            glEndList();
            m_SelectionListVersion = version;
        }
        m_SelectionLock.unlock();
    }
    // Needs no lock, since the list holds its own copy of the corners. The direct path above runs
    // only when this condition is false, so nothing is drawn twice.
    if (inGroup && m_SelectionList != 0)
        glCallList(m_SelectionList);
}

} // namespace scene
} // namespace qel
