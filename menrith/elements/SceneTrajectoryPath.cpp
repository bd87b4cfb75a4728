/*
 * Draws a computed trajectory as GL points: setPath copies in the points and flags, drawGL shows a
 * small dot for each point and a larger one over the current step. That step arrives separately,
 * through the event registered in the constructor and dropped in the destructor. The deques are
 * guarded by m_Mutex; the step is atomic, so storing it does not wait for a running draw.
 */
#include "menrith/elements/SceneTrajectoryPath.h"

#include "kernel/main/events/EventManager.h"
#include "menrith/TrajectoryEvents.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace trajectory {

const QString SceneTrajectoryPath::TypeName = QStringLiteral("SceneTrajectoryPath");

namespace {
const SceneElementFactory::Register registration(SceneTrajectoryPath::TypeName, &SceneTrajectoryPath::createElement);

// Green channel of a step's dot: 0 inside a proper motion, else 0.33.
float greenOf(const std::deque<bool> &flags, std::size_t index)
{
    // A flag list shorter than the points counts as false past its end.
    return index < flags.size() && flags[index] ? 0.0f : 0.33f;
}
} // namespace

SceneTrajectoryPath::SceneTrajectoryPath(const QString &name) : SceneElement(name)
{
    m_Internal = true;
    m_Transformable = false;
    m_Reparentable = false;
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::trajectory::POSITION_CHANGED, this,
                                                                  &SceneTrajectoryPath::positionChanged);
}

SceneTrajectoryPath::~SceneTrajectoryPath()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

SceneElement *SceneTrajectoryPath::createElement()
{
    return new SceneTrajectoryPath();
}

void SceneTrajectoryPath::setPath(const std::deque<Vector4> &points, const std::deque<bool> &isProperMotion)
{
    // One lock for both deques, so a draw cannot pair new points with old flags.
    QMutexLocker locker(&m_Mutex);
    m_Points = points;
    m_IsProperMotion = isProperMotion;
}

void SceneTrajectoryPath::positionChanged(qel::main::Event *event)
{
    if (const auto *position = static_cast<const quint64 *>(event->getData()))
        m_Position.store(*position);
}

void SceneTrajectoryPath::drawGL()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    {
        QMutexLocker locker(&m_Mutex);
        glPointSize(3.0f);
        glBegin(GL_POINTS);
        for (std::size_t i = 0; i < m_Points.size(); ++i) {
            glColor3f(1.0f, greenOf(m_IsProperMotion, i), 0.08f);
            glVertex3d(m_Points[i][0], m_Points[i][1], m_Points[i][2]);
        }
        glEnd();
        // Read once, so that the range check and the indexing use the same step even if an event
        // stores another meanwhile. A step left from a longer path draws no large dot: step 8 of 5
        // points fails the test.
        const quint64 position = m_Position.load();
        if (position < m_Points.size()) {
            glColor3f(1.0f, greenOf(m_IsProperMotion, position), 0.08f);
            glPointSize(6.0f);
            glBegin(GL_POINTS);
            glVertex3d(m_Points[position][0], m_Points[position][1], m_Points[position][2]);
            glEnd();
        }
    }
    glPopAttrib();
}

} // namespace trajectory
} // namespace scene
} // namespace qel
