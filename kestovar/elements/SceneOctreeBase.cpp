/*
 * Draws a sphere octree as wire spheres by walking its nodes from the root with a depth budget.
 * The base class keeps the octree, the model and two display settings; changing a setting reports
 * a property change, and drawGL reads the settings afresh each time it runs. Elements made through
 * the two factory registrations have no octree, so the drawing and the panel creation test for
 * null first.
 */
#include "kestovar/elements/SceneOctreeBase.h"

#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/gui/SceneOctreeGUI.h"
#include "kestovar/octree/OctreeSphere.h"
#include "kestovar/octree/OctreeSphereTriangle.h"
#include "ostrel/render/WireSphere.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace collision {

const QString SceneOctree::TypeName = QStringLiteral("CollisionOctree");
const QString SceneOctreeSphere::TypeName = QStringLiteral("CollisionSphereOctree");

namespace {

// The registrations read the TypeName strings, so they stay below those definitions: objects in
// one source file are initialised in the order they are written.
const SceneElementFactory::Register s_OctreeRegistration(SceneOctree::TypeName, &SceneOctree::createElement);
const SceneElementFactory::Register s_SphereOctreeRegistration(SceneOctreeSphere::TypeName,
                                                              &SceneOctreeSphere::createElement);

/// Draws node and, with budget left, its children; with onlyLevel only the nodes the
/// budget runs out at.
template <class Node>
void drawNode(const Node *node, int budget, bool onlyLevel)
{
    if (!node || budget < 0)
        return;
    // The budget falls by one per level. With a start of 2 the root gets 2, its children 1 and
    // their children 0, so onlyLevel draws just the grandchildren, while without it all three
    // levels appear. A branch that ends higher up shows nothing under onlyLevel.
    if (!onlyLevel || budget == 0) {
        if (node->isLeaf())
            glColor3d(0.6, 0.8, 0.0);
        else
            glColor3d(0.8, 0.8, 0.0);
        const auto centre = node->getCenter();
        glPushMatrix();
        glTranslatef(float(centre[0]), float(centre[1]), float(centre[2]));
        qel::scene::drawWireSphere(node->getRadius(), 16, 8);
        glPopMatrix();
    }
    if (const auto *childs = node->getChilds())
        for (const Node *child : *childs)
            drawNode(child, budget - 1, onlyLevel);
}

} // namespace

SceneOctreeBase::SceneOctreeBase(const qel::collision::OctreeBase *octree, SceneElement *model, const QString &name)
    : SceneElement(name), mp_Octree(octree), mp_Model(model)
{
    // A factory-made element has no octree for the panel to read its depth from.
    m_HasCustomGUI = octree != nullptr;
    m_Focusable = false;
    m_Internal = true;
    m_Transformable = false;
}

SceneOctreeBase::~SceneOctreeBase() = default;

void SceneOctreeBase::setShowUntilDepth(unsigned int depth)
{
    // A depth that no node reaches draws the whole tree, or nothing when only one level is shown.
    if (mp_Octree && depth > mp_Octree->getDepth())
        QEL_LOG(qel::log::Warning, "Collision", "Octree depth is %d", int(mp_Octree->getDepth()));
    m_ShowUntilDepth = int(depth);
    setChanged(PROPERTY);
}

void SceneOctreeBase::setShowOnlyLevel(bool only)
{
    m_ShowOnlyLevel = only;
    setChanged(PROPERTY);
}

QWidget *SceneOctreeBase::createCustomGUI()
{
    if (!mp_Octree)
        return nullptr;
    // Widgets are made on the application thread; the dock owns the panel.
    QWidget *dock = nullptr;
    // The lambda fills dock through a reference to this local, so the call has to finish before
    // the return.
    qel::util::WorkerDelegate::invokeSync([this, &dock] { dock = (new qel::gui::collision::SceneOctreeGUI(this))->getDock(); });
    return dock;
}

SceneOctree::~SceneOctree() = default;

SceneElement *SceneOctree::createElement()
{
    return new SceneOctree(nullptr, nullptr, QString());
}

SceneOctreeSphere::~SceneOctreeSphere() = default;

SceneElement *SceneOctreeSphere::createElement()
{
    return new SceneOctreeSphere(nullptr, nullptr, QString());
}

void SceneOctreeSphere::drawGL()
{
    if (!mp_Octree)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    if (mp_Model) {
        const double s = mp_Model->getScalingFactor();
        glScaled(s, s, s);
    }
    // The root node is read through the concrete class, so an octree of another kind draws
    // nothing.
    if (const auto *vertices = dynamic_cast<const qel::collision::OctreeSphere *>(mp_Octree))
        drawNode(vertices->getRootNode(), m_ShowUntilDepth, m_ShowOnlyLevel);
    else if (const auto *triangles = dynamic_cast<const qel::collision::OctreeSphereTriangle *>(mp_Octree))
        drawNode(triangles->getRootNode(), m_ShowUntilDepth, m_ShowOnlyLevel);
    glPopMatrix();
    glPopAttrib();
}

} // namespace collision
} // namespace scene
} // namespace qel
