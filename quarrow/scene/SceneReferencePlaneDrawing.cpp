// The plane's drawing: grid, normal and direction, and the normals of fitting planes and
// collision groups with their projections into the plane.
#include "quarrow/scene/SceneReferencePlane.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QReadLocker>

#include <GL/gl.h>

#include <cmath>
#include <map>
#include <vector>

namespace qel {
namespace scene {
namespace diagram {

namespace {
using Vector4 = SceneElement::Vector4;
using qel::math::flushed;

// The colour's alpha is dropped, since glColor3f sets it to 1.
void color(const QColor &c)
{
    glColor3f(float(c.redF()), float(c.greenF()), float(c.blueF()));
}

// The line starts at the origin of the current modelview matrix, so the caller places it by its
// matrix alone. The fourth component of p is ignored.
void lineTo(const Vector4 &p)
{
    glBegin(GL_LINES);
    glVertex3d(0, 0, 0);
    glVertex3d(p[0], p[1], p[2]);
    glEnd();
}

// Scales n to a length of 50: (0, 3, 4, 0) has length 5 and gives (0, 30, 40, 0). A zero vector
// gives a zero tip instead of a division by zero.
Vector4 tipOf(const Vector4 &n)
{
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3]);
    Vector4 tip(0, 0, 0, 0);
    if (length > 0)
        for (int i = 0; i < 4; ++i)
            tip[i] = flushed(50.0 * n[i] / length);
    return tip;
}

// Cuts toward zero after five decimals, so 0.0000096 becomes exactly 0. The comparison with 0.0 in
// drawNormalSet relies on this to discard rounding residue.
double truncated5(double x)
{
    const double factor = 1.0 / 0.00001;
    return std::trunc(x * factor) / factor;
}
} // namespace

// Draws up to three lines for one normal n, whose scaled form is tip; r is the reference plane's
// normal. The switches are independent, but the back projection is built from the projection.
void SceneReferencePlane::drawNormalSet(const Vector4 &tip, const Vector4 &n, const Vector4 &r, const QColor &first,
                                        const QColor &second)
{
    if (m_ShowNormals) {
        color(first.lighter(120));
        lineTo(tip);
    }
    if (!m_ShowProjectedNormals && !m_ShowBackProjectedNormals)
        return;
    // Taking away the part of tip along the unit normal r leaves its projection into the plane.
    // With r = (0, 0, 1, 0) and tip = (30, 0, 40, 0), tr is 40 and p is (30, 0, 0, 0).
    const double tr = tip.dot(r);
    Vector4 p;
    for (int i = 0; i < 4; ++i)
        p[i] = truncated5(flushed(tip[i] - flushed(tr * r[i])));
    // A normal parallel to r, or a zero tip, has no direction in the plane, so neither projection
    // is drawn.
    if (p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0)
        return;
    if (m_ShowProjectedNormals) {
        color(second.darker(120));
        lineTo(p);
    }
    if (m_ShowBackProjectedNormals) {
        // Projects p back into the surface that n is perpendicular to, then stretches the result
        // to 50. Continuing the example with n = (0.6, 0, 0.8, 0), pn is 18, b is (19.2, 0, -14.4,
        // 0) and the line ends at (40, 0, -30).
        const double pn = p.dot(n);
        Vector4 b;
        for (int i = 0; i < 4; ++i)
            b[i] = flushed(p[i] - flushed(pn * n[i]));
        b.normalize();
        for (int i = 0; i < 4; ++i)
            b[i] = flushed(b[i] * 50.0);
        color(second);
        lineTo(b);
    }
}

void SceneReferencePlane::drawNormalsOf(SceneElement *root, const Vector4 &r)
{
    for (const auto &element : root->findAllChildsOfType(qel::scene::fittingtools::SceneFittingPlane::TypeName, true)) {
        auto *plane = dynamic_cast<qel::scene::fittingtools::SceneFittingPlane *>(element.get());
        if (!plane || !plane->isVisible())
            continue;
        const auto parent = plane->getParentSceneElement();
        // A fitting plane's normal is relative to its parent, so the parent's matrix turns it into
        // the axes r is given in.
        const Vector4 n = parent ? (parent->transformMatrix()) * plane->getPlaneNormal() : plane->getPlaneNormal();
        drawNormalSet(tipOf(n), n, r, plane->getPlaneColor(), plane->getAreaColor());
    }
    if (!m_ShowFromCollisiongroups || !qel::collision::Handler::exists())
        return;
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // Held until the method returns, because the loops below follow raw group pointers taken from
    // the controller.
    QReadLocker lock(controller->getGuiDeleteLock());
    for (const auto &entry : *controller->getCollisionGroups()) {
        const SceneElement *model = entry.first;
        qel::collision::CollisionGroups *groups = entry.second;
        // A null model yields a null overlay and is skipped below, so model can be dereferenced
        // afterwards without another check.
        const SceneElement *overlay = model ? model->findFirstChildOfType(QStringLiteral("Collision"), false) : nullptr;
        if (!groups || !overlay || !overlay->isVisible())
            continue;
        const auto *list = groups->getCollisionGroupTimeT(size_t(m_CollisionTimeT));
        if (!list)
            continue;
        const Matrix &m = model->transformMatrix();
        if (!m_AutoGroupByColor) {
            for (qel::collision::CollisionGroup *group : *list) {
                const Vector4 n = m * group->getNormal();
                drawNormalSet(tipOf(n), n, r, group->getColor(), group->getColor());
            }
            continue;
        }
        // The map is filled anew for each model, so equal colours on two models are not merged.
        // The key includes alpha.
        std::map<QRgb, std::vector<qel::collision::CollisionGroup *>> byColour;
        for (qel::collision::CollisionGroup *group : *list)
            byColour[group->getColor().rgba()].push_back(group);
        for (const auto &members : byColour) {
            Vector4 mean(0, 0, 0, 0);
            for (qel::collision::CollisionGroup *group : members.second) {
                const Vector4 g = group->getNormal();
                for (int i = 0; i < 4; ++i)
                    mean[i] = flushed(mean[i] + g[i]);
            }
            // The size is at least 1, since an entry exists only once a group was pushed. Opposite
            // normals cancel to a zero mean, for which tipOf gives a zero tip and no projection is
            // drawn.
            for (int i = 0; i < 4; ++i)
                mean[i] /= double(members.second.size());
            const Vector4 n = m * mean;
            const QColor c = QColor::fromRgba(members.first);
            drawNormalSet(tipOf(n), n, r, c, c);
        }
    }
}

void SceneReferencePlane::drawGL()
{
    if (!mp_Reference || !isVisible())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    if (m_ShowGrid) {
        color(m_PlaneColor);
        glBegin(GL_LINES);
        // Makes 201 lines each way, 10 apart, in the local plane z = 0.
        for (int x = -1000; x <= 1000; x += 10) {
            glVertex3d(x, -1000, 0);
            glVertex3d(x, 1000, 0);
            glVertex3d(-1000, x, 0);
            glVertex3d(1000, x, 0);
        }
        glEnd();
    }
    glLineWidth(2);
    if (m_ShowNormalAndDirection) {
        color(m_PlaneColor.lighter(120));
        lineTo(Vector4(0, 0, 100, 0));
        lineTo(Vector4(100, 0, 0, 0));
    }
    if ((m_ShowNormals || m_ShowProjectedNormals || m_ShowBackProjectedNormals) && getParentSceneElement()) {
        // Climbs to the topmost element, so that the search covers the whole tree and not just
        // what hangs below this plane.
        SceneElement *top = this;
        while (top->getParentSceneElement())
            top = top->getParentSceneElement().get();
        try {
            // The inverse cancels the plane's own pose and the translation puts back its position
            // alone. The lines thus start at the plane's origin but are not rotated a second time.
            // The inverse is computed before glPushMatrix, so a throw from it leaves the matrix
            // stack as it was.
            const Matrix inverse = m_Transform.getInverse();
            glPushMatrix();
            glMultMatrixd(inverse.data());
            glTranslated(m_Transform[12], m_Transform[13], m_Transform[14]);
            drawNormalsOf(top, getPlaneNormal());
            glPopMatrix();
        } catch (const qel::Exception &e) {
            // A singular pose (never a rigid one): the normals are left out this time.
            QEL_LOG(2000, "Diagram", "Reference plane normals not drawn: %s", qPrintable(e.getMessage()));
        }
    }
    glLineWidth(1);
    glPopMatrix();
    glPopAttrib();
}

} // namespace diagram
} // namespace scene
} // namespace qel
