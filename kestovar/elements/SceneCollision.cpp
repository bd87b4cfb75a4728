/*
 * Draws the collision groups of a model as a translucent OpenGL overlay, one time step at a time.
 * Event handlers store the current groups and step under m_Mutex and mark the display list stale
 * through invalidate. The next drawGL that can read the groups has drawGroups emit the faces into
 * that list, and later frames replay it until another event arrives. Nothing appears before the
 * groups, the model and a time step are all set. The handlers are registered with a raw this
 * pointer, so they have to be unregistered before the object goes away.
 */
#include "kestovar/elements/SceneCollision.h"

#include "kernel/main/events/DeleteWhenUncalled.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/mesh/CFaceO.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/CVertexO.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QReadLocker>

#include <GL/gl.h>

#include <algorithm>
#include <set>

namespace qel {
namespace scene {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;

const QString SceneCollision::TypeName = QStringLiteral("Collision");

namespace {

// Must stay below TypeName: statics in one source file are initialised in order of definition, and
// this one reads the name.
const SceneElementFactory::Register s_Registration(SceneCollision::TypeName, &SceneCollision::createElement);

// Emits bare vertices, so the caller must have an open glBegin(GL_TRIANGLES).
void drawFace(const CFaceO *face)
{
    for (int j = 0; j < 3; ++j)
        glVertex3d(face->cP(j)[0], face->cP(j)[1], face->cP(j)[2]);
}

// Faces marked as deleted can still sit in the mesh's storage, hence the IsD test. The colour is
// set once and holds for all vertices that follow, which is legal between glBegin and glEnd.
void drawGroupFaces(const CollisionGroup *group, const QColor &colour, double alpha)
{
    glColor4d(colour.redF(), colour.greenF(), colour.blueF(), alpha);
    for (const CFaceO *face : group->getFaces())
        if (!face->IsD())
            drawFace(face);
}

} // namespace

SceneCollision::SceneCollision(CollisionGroups *groups, SceneElement *model, const QString &name)
    : SceneElement(name), mp_Groups(groups), mp_Model(model), mp_Controller(qel::collision::Handler::getInstance())
{
    m_Focusable = false;
    m_Internal = true;
    m_Transformable = false;
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::collision::COLLISION_TIMET_CHANGED, this, &SceneCollision::timeTChanged);
    events->registerEventFunction(qel::events::collision::COLLISIONGROUPS_CHANGED, this, &SceneCollision::groupsChanged);
    events->registerEventFunction(qel::events::collision::COLLISION_OVERLAY_CHANGED, this,
                                  &SceneCollision::appearanceChanged);
    events->registerEventFunction(qel::events::collision::COLLISION_APPEARANCE_CHANGED, this,
                                  &SceneCollision::appearanceChanged);
}

SceneCollision::~SceneCollision()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    if (m_DisplayList != ~0u && m_DisplayList != 0)
        _GlobalContext()->glDeleteLists(m_DisplayList);
}

// Ends in delete this, so elements must be created with new, as createElement does. The reference
// count is read again by the first lambda at deletion time, not captured here.
void SceneCollision::lastReferenceDropped() const
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(
        this, qel::main::EventManager::CallsElsewhere::Leave);
    // A handle taken again meanwhile keeps the element: its own release comes back here.
    qel::main::deleteWhenUncalled(
        this, [this] { return getRefCount() == 0; }, [this] { delete this; });
}

// With a null model, drawGL returns at once and groupsChanged ignores its events, so such an
// element stays empty.
SceneElement *SceneCollision::createElement()
{
    return new SceneCollision(nullptr, nullptr, QString());
}

bool SceneCollision::needsRebuild() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Rebuild;
}

void SceneCollision::invalidate()
{
    {
        QMutexLocker lock(&m_Mutex);
        m_Rebuild = true;
    }
    // Runs after the mutex is released, so code reached from here can call needsRebuild or drawGL
    // without blocking on it.
    setChanged(PROPERTY);
}

void SceneCollision::timeTChanged(qel::main::Event *event)
{
    // An event without data keeps the current step but still forces a rebuild.
    if (event->getData()) {
        QMutexLocker lock(&m_Mutex);
        m_TimeStep = std::uint64_t(*static_cast<const size_t *>(event->getData()));
    }
    invalidate();
}

void SceneCollision::groupsChanged(qel::main::Event *event)
{
    // Events of other models are ignored; without this test their groups would replace the ones
    // shown here.
    if (!mp_Model || event->getSender() != mp_Model)
        return;
    {
        QMutexLocker lock(&m_Mutex);
        mp_Groups = static_cast<CollisionGroups *>(event->getData());
        // The old step belongs to the old groups, so drawing pauses until the next time step
        // event. The inner scope frees the mutex before invalidate locks it again.
        m_TimeStep = NoTimeStep;
    }
    invalidate();
}

void SceneCollision::appearanceChanged(qel::main::Event *)
{
    invalidate();
}

void SceneCollision::initializeGL()
{
    // Lists come from the views' shared group when the first frame is drawn there.
}

void SceneCollision::drawGL()
{
    if (!mp_Groups || !mp_Model)
        return;
    QMutexLocker lock(&m_Mutex);
    if (m_TimeStep == NoTimeStep)
        return;
    // The application thread never waits for a pass or a deletion: the groups are read only
    // when neither holds them; otherwise the list compiled last (the last finished state)
    // is drawn, and the event that ends their work asks for the next frame.
    QReadWriteLock *deleteLock = mp_Controller->getGuiDeleteLock();
    const bool deleteLocked = deleteLock->tryLockForRead();
    // The groups' own lock is reached through mp_Groups only once the delete lock is held, so the
    // groups cannot be deleted in between.
    const bool groupsLocked = deleteLocked && mp_Groups->getLock()->tryLockForRead();
    // Unlocks on every return path below, in reverse order of locking; a null pointer stands for a
    // lock that was not obtained.
    struct Release
    {
        QReadWriteLock *groups, *deleting;
        ~Release()
        {
            if (groups)
                groups->unlock();
            if (deleting)
                deleting->unlock();
        }
    } release{groupsLocked ? mp_Groups->getLock() : nullptr, deleteLocked ? deleteLock : nullptr};
    const CollisionGroups::GroupList *step =
        groupsLocked ? mp_Groups->getCollisionGroupTimeT(size_t(m_TimeStep)) : nullptr;
    // The groups are readable and have nothing for this step, so replaying the old list would show
    // a wrong state.
    if (groupsLocked && !step)
        return;
    const double alpha = mp_Controller->getCollisionAlpha();

    // Lists live in the views' shared group; a context outside it draws directly.
    qel::gui::SharedContext *shared = _GlobalContext();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *own = shared ? shared->glContext() : nullptr;
    const bool inGroup = current && own && (current == own || QOpenGLContext::areSharing(current, own));
    const bool listReady = inGroup && m_DisplayList != ~0u && m_DisplayList != 0 && m_ListCompiled;
    if (!step && !listReady)
        return;

    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    // The distance field needs blending even at alpha 1.0, because corners without a distance are
    // drawn with alpha 0.
    if (alpha != 1.0 || mp_Controller->isShowDistanceField()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Pulls the faces slightly towards the viewer so that they win the depth test against the
    // model surface they coincide with.
    glPolygonOffset(-1.0f, -1.0f);
    glPushMatrix();
    // Applied outside the list, so moving the model needs no recompilation.
    const Matrix transform = mp_Model->getCompleteTransformMatrix();
    glMultMatrixd(transform.data());

    // Highlighted borders are left out here, since reading them would need the group locks.
    if (!step) {
        glCallList(m_DisplayList);
        glPopMatrix();
        glPopAttrib();
        return;
    }
    if (inGroup && (m_DisplayList == ~0u || m_DisplayList == 0)) {
        m_DisplayList = shared->glGenLists(1);
        // glGenLists reports failure with 0. Going back to ~0u makes this frame draw directly and
        // the next one try again.
        if (m_DisplayList == 0) {
            m_DisplayList = ~0u;
            QEL_LOG(qel::log::Warning, "Collision", "Could not use display lists.");
        }
    }
    const bool useList = inGroup && m_DisplayList != ~0u;
    if (!m_Rebuild && useList && m_ListCompiled) {
        glCallList(m_DisplayList);
    } else {
        if (useList)
            glNewList(m_DisplayList, GL_COMPILE_AND_EXECUTE);
        const bool drawn = drawGroups(step, alpha);
        if (useList)
            glEndList();
        // Drawing without a list leaves m_Rebuild alone, so a context of the shared group still
        // compiles later.
        if (drawn && useList) {
            m_Rebuild = false;
            m_ListCompiled = true;
        }
    }
    // Borders stay outside the list, so a change of highlighting shows without a rebuild.
    glLineWidth(3.0f);
    glColor3d(1.0, 0.0, 0.0);
    glBegin(GL_LINES);
    for (const CollisionGroup *group : *step)
        if (group->isHighLighted())
            for (const CEdge &edge : group->getBorder()) {
                const CVertexO *a = edge.V(0);
                const CVertexO *b = edge.V(1);
                // Drops the whole edge; a single vertex would shift the pairing of all following
                // lines.
                if (!a || !b)
                    continue;
                glVertex3d(a->P()[0], a->P()[1], a->P()[2]);
                glVertex3d(b->P()[0], b->P()[1], b->P()[2]);
            }
    glEnd();
    // The line width is not among the attributes pushed above, so it is reset by hand.
    glLineWidth(1.0f);
    glPopMatrix();
    glPopAttrib();
}

// The caller must hold m_Mutex and both read locks, and stepList must be the GroupList of
// m_TimeStep. The overlay colour takes precedence over the distance field, then come the gradient
// over past steps and the groups' own colours. Returns false if a step was missing and the drawing
// is incomplete.
bool SceneCollision::drawGroups(const void *stepList, double alpha)
{
    const auto *step = static_cast<const CollisionGroups::GroupList *>(stepList);
    const size_t t = size_t(m_TimeStep);
    const int steps = mp_Controller->getGradientSteps();
    const bool distanceField = mp_Controller->isShowDistanceField();
    if (mp_Groups->overlayColorEnabled()) {
        const QColor colour = mp_Groups->getOverlayColorTimeT(t);
        glBegin(GL_TRIANGLES);
        for (const CollisionGroup *group : *step)
            drawGroupFaces(group, colour, alpha);
        glEnd();
        return true;
    }
    if (!distanceField && steps > 0) {
        // Limits the look back to the steps that exist. With t = 5 and steps = 3, k is 2 and the
        // loop draws step 3 with gradient index 2, step 4 with 1 and step 5 with 0. With t = 1, k
        // is 1 and it starts at step 0. The current step comes last and so covers older ones.
        const size_t k = std::min(t, size_t(steps - 1));
        const qel::util::ColorGradient gradient = mp_Controller->getGradient();
        glBegin(GL_TRIANGLES);
        for (size_t s = t - k, i = k; s <= t; ++s, --i) {
            const CollisionGroups::GroupList *list = mp_Groups->getCollisionGroupTimeT(s);
            if (!list) {
                // The primitive has to be closed before the caller can end the list or restore its
                // state.
                glEnd();
                return false;
            }
            const QColor colour = gradient.getColor(double(i));
            for (const CollisionGroup *group : *list)
                drawGroupFaces(group, colour, alpha);
            // Leaves before --i would wrap the unsigned index below zero.
            if (i == 0)
                break;
        }
        glEnd();
        return true;
    }
    if (!distanceField) {
        glBegin(GL_TRIANGLES);
        for (const CollisionGroup *group : *step)
            drawGroupFaces(group, group->getColor(), alpha);
        glEnd();
        return true;
    }
    // Distance field: the group's faces coloured by the distance at their corners, their
    // neighbours fading out to the model's colour.
    glEnable(GL_LIGHTING);
    // Lets the glColor4d values act as material under lighting. These switches are compiled into
    // the list, so a replay turns them on as well.
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_RESCALE_NORMAL);
    const auto *model = dynamic_cast<const SceneVCGModel *>(mp_Model);
    const QColor modelColour = model ? model->getModelColor() : QColor(Qt::white);
    const qel::util::ColorGradient gradient = mp_Controller->getGradient();
    glBegin(GL_TRIANGLES);
    for (const CollisionGroup *group : *step) {
        const qel::collision::DistanceField *field = group->getDistanceField();
        if (field->empty())
            continue;
        // A neighbour can touch several faces of the group but may be blended only once: at alpha
        // 0.5, drawing it twice would give a coverage of 0.75.
        std::set<const CFaceO *> drawnFaces;
        auto drawShaded = [&](const CFaceO *face) {
            for (int j = 0; j < 3; ++j) {
                const CVertexO *v = face->cV(j);
                auto found = field->find(v);
                QColor colour = found != field->end() ? gradient.getColor(found->second) : modelColour;
                // Alpha is interpolated across the face. A neighbour with two corners in the field
                // and one outside runs, at alpha 0.8, from 0.8 along the shared edge to 0 at the
                // far corner.
                const double a = (found != field->end() ? 1.0 : 0.0) * alpha;
                glColor4d(colour.redF(), colour.greenF(), colour.blueF(), a);
                glNormal3d(v->N()[0], v->N()[1], v->N()[2]);
                glVertex3d(v->P()[0], v->P()[1], v->P()[2]);
            }
        };
        for (const CFaceO *face : group->getFaces()) {
            if (face->IsD())
                continue;
            for (int j = 0; j < 3; ++j) {
                const CFaceO *neighbour = face->FFp(j);
                // A face that is its own neighbour marks an open mesh edge. Group members are
                // excluded because the outer loop draws them; the insert comes last so that only
                // faces really drawn here are recorded.
                if (neighbour && neighbour != face && !neighbour->IsD() && !group->isCollisionGroupMember(neighbour) &&
                    drawnFaces.insert(neighbour).second)
                    drawShaded(neighbour);
            }
            drawShaded(face);
        }
    }
    glEnd();
    return true;
}

} // namespace collision
} // namespace scene
} // namespace qel
