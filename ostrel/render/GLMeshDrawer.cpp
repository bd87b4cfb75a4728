/*
 * Sends a mesh's vertices and faces to OpenGL one by one and records them in a single display
 * list. draw replays that list while both modes match and the current context is in the list's
 * share group; otherwise it compiles a new one through drawMesh, which picks the helper for the
 * draw mode. The replay comes before the check for a bound mesh, so a picture can outlive its
 * mesh.
 */
#include "ostrel/render/GLMeshDrawer.h"

#include "ostrel/mesh/CMeshO.h"

#include <QOpenGLContext>

#include <GL/gl.h>

namespace qel {
namespace scene {

namespace {

void vertexWith(const CVertexO &v, bool smooth, bool perVertexColour)
{
    if (perVertexColour)
        glColor4ub(v.C().r, v.C().g, v.C().b, v.C().a);
    if (smooth)
        glNormal3d(v.N()[0], v.N()[1], v.N()[2]);
    // Comes last because it emits the vertex with the colour and normal current at that moment.
    glVertex3d(v.P()[0], v.P()[1], v.P()[2]);
}

void drawTriangles(const CMeshO &m, bool smooth, GLW::ColorMode cm)
{
    // Without the face colour component no colour is set here, and the one already current
    // applies.
    const bool perFace = cm == GLW::CMPerFace && m.hasFaceColor();
    const bool perVertex = cm == GLW::CMPerVert;
    glBegin(GL_TRIANGLES);
    for (const CFaceO &f : m.face) {
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        if (perFace) {
            const Color4b c = f.C();
            glColor4ub(c.r, c.g, c.b, c.a);
        }
        if (!smooth)
            glNormal3d(f.N()[0], f.N()[1], f.N()[2]);
        for (int j = 0; j < 3; ++j)
            vertexWith(*f.V(j), smooth, perVertex);
    }
    glEnd();
}

void drawBox(const Box3d &b)
{
    if (b.IsNull())
        return;
    const Point3d &lo = b.min;
    const Point3d &hi = b.max;
    glBegin(GL_LINES);
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3;
        const int w = (axis + 2) % 3;
        // The two bits of k choose the low or high side on the other two axes: for axis 0, k = 1
        // gives the edge from (lo x, hi y, lo z) to (hi x, hi y, lo z). Three axes with four edges
        // each make 12.
        for (int k = 0; k < 4; ++k) {
            Point3d a = lo;
            a[u] = (k & 1) ? hi[u] : lo[u];
            a[w] = (k & 2) ? hi[w] : lo[w];
            Point3d c = a;
            c[axis] = hi[axis];
            glVertex3d(a[0], a[1], a[2]);
            glVertex3d(c[0], c[1], c[2]);
        }
    }
    glEnd();
}

} // namespace

GLMeshDrawer::~GLMeshDrawer()
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (m_List != 0 && current && m_ListGroup && current->shareGroup() == m_ListGroup)
        glDeleteLists(m_List, 1);
}

void GLMeshDrawer::draw(GLW::DrawMode dm, GLW::ColorMode cm, GLW::TextureMode)
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (current == nullptr)
        return;
    const bool listUsable = m_List != 0 && m_ListGroup && current->shareGroup() == m_ListGroup;
    if (listUsable && dm == m_CachedDrawMode && cm == m_CachedColorMode) {
        glCallList(m_List);
        return;
    }
    if (m_Mesh == nullptr)
        return;
    // Deleted only once a mesh is known to be bound; a mode change without one keeps the old list.
    if (listUsable)
        glDeleteLists(m_List, 1);
    m_List = glGenLists(1);
    m_ListGroup = current->shareGroup();
    // glGenLists gives 0 on failure; the mesh is then drawn directly and the next draw tries
    // again.
    if (m_List == 0) {
        drawMesh(dm, cm);
        return;
    }
    glNewList(m_List, GL_COMPILE_AND_EXECUTE);
    drawMesh(dm, cm);
    glEndList();
    m_CachedDrawMode = dm;
    m_CachedColorMode = cm;
}

void GLMeshDrawer::drawMesh(GLW::DrawMode dm, GLW::ColorMode cm) const
{
    const CMeshO &m = *m_Mesh;
    switch (dm) {
    case GLW::DMNone:
    case GLW::DMLast:
        return;
    case GLW::DMBox:
        drawBox(m.bbox);
        return;
    case GLW::DMPoints:
        glBegin(GL_POINTS);
        for (const CVertexO &v : m.vert)
            if (!v.IsD())
                vertexWith(v, true, cm == GLW::CMPerVert);
        glEnd();
        return;
    case GLW::DMWire:
    case GLW::DMHidden:
        glPushAttrib(GL_POLYGON_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawTriangles(m, true, cm);
        glPopAttrib();
        return;
    case GLW::DMFlat:
        drawTriangles(m, false, cm);
        return;
    case GLW::DMFlatWire:
        glPushAttrib(GL_POLYGON_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
        // Pushes the fill slightly back in depth so that it does not hide the outline drawn over
        // the same triangles; lines are not offset.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        drawTriangles(m, false, cm);
        glDisable(GL_LIGHTING);
        glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // CMNone keeps face or vertex colours from replacing the dark grey.
        drawTriangles(m, false, GLW::CMNone);
        glPopAttrib();
        return;
    case GLW::DMSmooth:
    case GLW::DMRadar:
        drawTriangles(m, true, cm);
        return;
    }
}

} // namespace scene
} // namespace qel
