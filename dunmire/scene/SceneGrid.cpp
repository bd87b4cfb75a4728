/*
 * Mirrors the progress of a grid's calculation as coloured markers. setGrid() copies the position
 * pointers, maps each address to its index and resets the states; the event callbacks then
 * translate an event's address through that map and store a new state, which drawGL() turns into a
 * colour. The current position is a temporary overlay: its former state is kept aside and put back
 * when another position becomes current.
 */
#include "dunmire/scene/SceneGrid.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/scene/MarkerDrawing.h"

#include "kernel/math/Flush.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace indentation {

using qel::main::Event;
using qel::main::EventManager;
namespace ids = qel::events::indentation;

const QString SceneGrid::TypeName = QStringLiteral("SceneGrid");

namespace {
// Registers the type with the factory during static initialisation. It must stay below TypeName,
// since statics in one source file are initialised from top to bottom.
const SceneElementFactory::Register registration(SceneGrid::TypeName, &SceneGrid::createElement);
/// The grid markers' texture, made by the first initializeGL of a grid element.
unsigned int s_GridTexture = 0;
} // namespace

SceneGrid::SceneGrid(const QString &name) : SceneElement(name)
{
    m_ViewOrientationEnabled = false;
    m_Transformable = false;
    m_Reparentable = false;
    m_Focusable = true;
    m_HasBoundingBox = false;
    m_Intersectable = false;
    m_Serializable = false;
    EventManager *events = EventManager::getInstance();
    events->registerEventFunction(ids::POSITION_CALCULATION_STARTED, this, &SceneGrid::positionStarted);
    events->registerEventFunction(ids::POSITION_CALCULATION_FINISHED, this, &SceneGrid::positionFinished);
    events->registerEventFunction(ids::POSITION_CALCULATION_UNKNOWN, this, &SceneGrid::positionUnknown);
    events->registerEventFunction(ids::POSITION_CURRENT, this, &SceneGrid::positionCurrent);
}

SceneGrid::~SceneGrid()
{
    // The registrations refer to this object, so they have to go before it does.
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

SceneElement *SceneGrid::createElement()
{
    return new SceneGrid(QString());
}

void SceneGrid::setGrid(qel::indentation::Grid *grid)
{
    if (grid == mp_Grid)
        return;
    mp_Grid = grid;
    m_Positions.clear();
    m_Index.clear();
    if (grid) {
        // Copies the pointers, not the vectors: the addresses must stay those of the grid, as
        // events are matched by them.
        m_Positions.assign(grid->getPositions()->begin(), grid->getPositions()->end());
        m_Index.reserve(m_Positions.size());
        for (std::size_t i = 0; i < m_Positions.size(); ++i)
            m_Index.emplace(m_Positions[i], i); // the first of equal addresses wins
    }
    // Atomics can't be copied or moved, so a new array replaces the old one. The loop gives each
    // element its first defined value.
    m_States.reset(new std::atomic<quint32>[m_Positions.size()]);
    for (std::size_t i = 0; i < m_Positions.size(); ++i)
        m_States[i].store(UNKNOWN);
    std::lock_guard<std::mutex> lock(m_CurrentMutex);
    m_CurrentPosition = -1;
    m_SavedState = UNKNOWN;
}

void SceneGrid::setGridVisible(bool visible)
{
    if (visible == m_GridVisible)
        return;
    m_GridVisible = visible;
    setChanged(PROPERTY);
}

void SceneGrid::setRotationVisible(bool visible)
{
    if (visible == m_RotationVisible)
        return;
    m_RotationVisible = visible;
    setChanged(PROPERTY);
}

quint32 SceneGrid::getState(std::size_t index) const
{
    return index < m_Positions.size() ? m_States[index].load() : quint32(UNKNOWN);
}

long long SceneGrid::getCurrentPosition() const
{
    std::lock_guard<std::mutex> lock(m_CurrentMutex);
    return m_CurrentPosition;
}

const float *SceneGrid::stateColor(quint32 state)
{
    static const float colors[4][3] = {{0.7f, 0.7f, 0.7f}, {0.7f, 0.0f, 0.0f}, {0.0f, 0.7f, 0.0f}, {0.0f, 0.0f, 0.7f}};
    // The order of the table follows PositionState: grey for UNKNOWN, red for CALCULATING, green
    // for FINISHED, blue for CURRENT.
    return state < 4 ? colors[state] : nullptr;
}

long long SceneGrid::indexOf(const Event *event) const
{
    // The sender is checked before the address, so events of another grid are dropped without a
    // lookup.
    if (!mp_Grid || event->getSender() != mp_Grid)
        return -1;
    const auto found = m_Index.find(event->getData());
    return found == m_Index.end() ? -1 : (long long)found->second;
}

void SceneGrid::positionStarted(Event *event)
{
    const long long index = indexOf(event);
    if (index >= 0)
        m_States[std::size_t(index)].store(CALCULATING); // shown at the next repaint
}

void SceneGrid::positionFinished(Event *event)
{
    const long long index = indexOf(event);
    if (index < 0)
        return;
    m_States[std::size_t(index)].store(FINISHED);
    // Unlike the start of a calculation, a finished one announces a change.
    setChanged(PROPERTY);
}

void SceneGrid::positionUnknown(Event *event)
{
    const long long index = indexOf(event);
    if (index < 0)
        return;
    m_States[std::size_t(index)].store(UNKNOWN);
    setChanged(PROPERTY);
}

void SceneGrid::positionCurrent(Event *event)
{
    const long long index = indexOf(event);
    if (index < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_CurrentMutex);
        // A repeated event for the same position must change nothing: saving again would store
        // CURRENT as the former state, and the marker would stay blue. Example: position 4 is
        // FINISHED and becomes current, so 2 is saved and 3 shown; when position 7 follows, 4 gets
        // its 2 back and the state of 7 is saved.
        if (m_CurrentPosition != index) {
            if (m_CurrentPosition >= 0)
                m_States[std::size_t(m_CurrentPosition)].store(m_SavedState);
            m_SavedState = m_States[std::size_t(index)].load();
            m_States[std::size_t(index)].store(CURRENT);
            m_CurrentPosition = index;
        }
    }
    setChanged(PROPERTY);
}

void SceneGrid::initializeGL()
{
    makeMarkerTexture(&s_GridTexture);
}

void SceneGrid::drawGL()
{
    // A grid without positions shows no direction markers either.
    if (m_Positions.empty() || !mp_Grid)
        return;
    // Must live until the end of the function, as its destructor restores the GL state. The
    // texture call also covers a first draw without initializeGL().
    const MarkerState state(makeMarkerTexture(&s_GridTexture));
    const auto facing = facingMatrix();
    if (m_GridVisible)
        for (std::size_t i = 0; i < m_Positions.size(); ++i) {
            if (const float *color = stateColor(m_States[i].load()))
                glColor3f(color[0], color[1], color[2]);
            const qel::math::Vector<double, 4> &p = *m_Positions[i];
            drawMarker(p[0], p[1], p[2], facing, 1.0);
        }
    if (m_RotationVisible) {
        glColor3f(0.0f, 0.8f, 0.8f);
        // Directions are scaled by the radius around the scene's origin, not around a position:
        // with r = 10 the direction (0, 0, 1) is marked at (0, 0, 10).
        const double r = mp_Grid->getCombinedRadius();
        for (const qel::math::Vector<double, 4> *v : *mp_Grid->getRotations())
            drawMarker(qel::math::flushed(r * (*v)[0]), qel::math::flushed(r * (*v)[1]), qel::math::flushed(r * (*v)[2]),
                       facing, 1.0);
    }
}

} // namespace indentation
} // namespace scene
} // namespace qel
