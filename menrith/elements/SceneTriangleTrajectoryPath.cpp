/*
 * Draws a computed triangle path as closed line loops with the play-back triangle on top, and
 * defines a second element that only carries flags and a bounding box. Triangles and motion flags
 * arrive through setPath, while position and stride follow two events the constructor subscribes
 * to. drawGL brings them together, reading the lists under the mutex and the two numbers as
 * atomics, so the event handlers take no lock.
 */
#include "menrith/elements/SceneTriangleTrajectoryPath.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace trajectory {

const QString SceneTriangleTrajectoryPath::TypeName = QStringLiteral("SceneTriangleTrajectoryPath");
const QString SceneTriangleManipulator::TypeName = QStringLiteral("SceneTriangleManipulator");

namespace {
// These objects read the TypeName constants while being constructed, so they must stay below them:
// statics of one source file are initialised in order of definition.
const SceneElementFactory::Register resultRegistration(SceneTriangleTrajectoryPath::TypeName,
                                                       &SceneTriangleTrajectoryPath::createElement);
const SceneElementFactory::Register manipulatorRegistration(SceneTriangleManipulator::TypeName,
                                                            &SceneTriangleManipulator::createElement);

// Text that is not an unsigned number makes toUInt return 0, which drawGL takes as drawing
// nothing.
quint32 readResultStep()
{
    return qel::project::ProjectSettings::getInstance()
        ->getValue(QStringLiteral("settings/resulttriangles"), QStringLiteral("2"))
        .toUInt();
}

// Flagged triangles come out red, the others orange. An index past the end counts as unflagged, so
// the flag list may be shorter than the triangle list.
float greenOf(const qel::trajectory::ProperMotionFlags &flags, std::size_t index)
{
    return index < flags.size() && flags[index] ? 0.0f : 0.33f;
}

void closedStrip(const qel::trajectory::TriangleMatrix &t)
{
    glBegin(GL_LINE_STRIP);
    for (int i : {0, 1, 2, 0})
        glVertex3d(t(0, i), t(1, i), t(2, i));
    glEnd();
}

} // namespace

SceneTriangleTrajectoryPath::SceneTriangleTrajectoryPath(const QString &name) : SceneElement(name)
{
    m_Internal = true;
    m_Transformable = false;
    m_Reparentable = false;
    m_ResultStep = readResultStep();
    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(qel::events::trajectory::ADVANCEDPOSITION_CHANGED, this,
                                   &SceneTriangleTrajectoryPath::positionChanged);
    manager->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                   &SceneTriangleTrajectoryPath::settingsChanged);
}

SceneTriangleTrajectoryPath::~SceneTriangleTrajectoryPath()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

SceneElement *SceneTriangleTrajectoryPath::createElement()
{
    return new SceneTriangleTrajectoryPath();
}

void SceneTriangleTrajectoryPath::setPath(const qel::trajectory::TriangleList &triangles,
                                          const qel::trajectory::ProperMotionFlags &isProperMotion)
{
    // Both lists change under one lock, so drawGL never pairs new triangles with old flags.
    QMutexLocker locker(&m_Mutex);
    m_Triangles = triangles;
    m_IsProperMotion = isProperMotion;
}

void SceneTriangleTrajectoryPath::positionChanged(qel::main::Event *event)
{
    if (const auto *position = static_cast<const quint64 *>(event->getData()))
        m_Position.store(*position);
}

void SceneTriangleTrajectoryPath::settingsChanged(qel::main::Event *)
{
    const quint32 step = readResultStep();
    // The event itself is not inspected, so a change to some other setting ends here without
    // marking the element as changed.
    if (step == m_ResultStep.load())
        return;
    m_ResultStep.store(step);
    setChanged(PROPERTY);
}

void SceneTriangleTrajectoryPath::drawGL()
{
    const quint32 step = m_ResultStep.load();
    // A stride of 0 must leave here, because i += step below would never end. Loading the atomic
    // once keeps the stride fixed for the whole loop.
    if (step == 0)
        return;
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glLineWidth(1.0f);
    QMutexLocker locker(&m_Mutex);
    for (std::size_t i = 0; i < m_Triangles.size(); i += step) {
        glColor3f(1.0f, greenOf(m_IsProperMotion, i), 0.08f);
        closedStrip(m_Triangles[i]);
    }
    const quint64 position = m_Position.load();
    // The position does not depend on the stride: with 7 triangles and stride 2 the loop draws 0,
    // 2, 4 and 6, and position 3 still appears. A position past the end draws nothing.
    if (position < m_Triangles.size()) {
        glColor3f(1.0f, greenOf(m_IsProperMotion, position), 0.08f);
        glLineWidth(3.0f);
        closedStrip(m_Triangles[position]);
    }
}

SceneTriangleManipulator::SceneTriangleManipulator(const QString &name) : SceneElement(name)
{
    m_Internal = true;
    m_Intersectable = true;
    m_ViewOrientationEnabled = false;
    m_BoundingBox = Box(Vector4(-2.5, -2.5, -2.5, 1.0), Vector4(2.5, 2.5, 2.5, 1.0));
}

SceneTriangleManipulator::~SceneTriangleManipulator() = default;

SceneElement *SceneTriangleManipulator::createElement()
{
    return new SceneTriangleManipulator();
}

} // namespace trajectory
} // namespace scene
} // namespace qel
