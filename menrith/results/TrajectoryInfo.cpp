#include "menrith/results/TrajectoryInfo.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/results/ResultSteps.h"

#include <cstring>

namespace qel {
namespace trajectory {

namespace {
// The single-precision 0.01 widened to double, as results have always started.
constexpr double InitialLambda = double(0.01f);
} // namespace

TrajectoryInfo::TrajectoryInfo()
{
    reInit();
    auto *manager = qel::main::EventManager::getInstance();
    resultsteps::followStepDeletion(qel::events::collision::TIMESTEP_DELETED, this,
                                    &TrajectoryInfo::timestepDeleted);
    resultsteps::followStepDeletion(qel::events::collision::ALLTIMESTEPS_DELETED, this,
                                    &TrajectoryInfo::allTimestepsDeleted);
    manager->registerEventFunction(qel::events::trajectory::POSITION_CHANGED, this, &TrajectoryInfo::positionChanged);
}

TrajectoryInfo::~TrajectoryInfo()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void TrajectoryInfo::reInit()
{
    m_PlacedByProject = false;
    mp_Points = std::make_unique<PointList>();
    mp_MatrixMaps = std::make_unique<MatrixMapList>();
    mp_Deltas = std::make_unique<DeltaMap>();
    m_Lambda = InitialLambda;
    m_SceneElement.release();
    m_IsProperMotion.clear();
    m_Position = NoPosition;
}

void TrajectoryInfo::reset()
{
    reInit();
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

void TrajectoryInfo::setSceneElement(const qel::scene::SceneElement *element)
{
    m_SceneElement = const_cast<qel::scene::SceneElement *>(element);
}

void TrajectoryInfo::setPoints(const PointList *points)
{
    *mp_Points = points ? *points : PointList();
    mp_MatrixMaps = std::make_unique<MatrixMapList>();
    mp_Deltas = std::make_unique<DeltaMap>();
    m_IsProperMotion.assign(mp_Points->size(), false);
    m_Position = mp_Points->empty() ? NoPosition : 0;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

void TrajectoryInfo::setPointsAndMatricies(const PointList *points, const MatrixMapList *maps, const DeltaMap *deltas,
                                           const ProperMotionFlags *isProperMotion)
{
    const std::size_t pointCount = points ? points->size() : 0;
    const std::size_t mapCount = maps ? maps->size() : 0;
    const std::size_t flagCount = isProperMotion ? isProperMotion->size() : 0;
    if (pointCount != mapCount) {
        QEL_LOG(qel::log::Error, "Trajectory", "size of points (%u) and deque (%u) differs", unsigned(pointCount),
                unsigned(mapCount));
        reset();
        return;
    }
    if (pointCount != flagCount) {
        QEL_LOG(qel::log::Error, "Trajectory", "size of points (%u) and haspropermotion-deque (%u) differs",
                unsigned(pointCount), unsigned(flagCount));
        reset();
        return;
    }
    setPoints(points);
    if (maps)
        *mp_MatrixMaps = *maps;
    if (deltas && deltas != mp_Deltas.get())
        *mp_Deltas = *deltas;
    if (isProperMotion)
        m_IsProperMotion = *isProperMotion;
}

void TrajectoryInfo::setPosition(quint64 n)
{
    m_PlacedByProject = false;
    if (mp_Points->empty() || n >= mp_Points->size() || n == m_Position)
        return;
    m_Position = n;
    if (!m_SceneElement)
        return;
    applyPosition();
    firePosition();
}

bool TrajectoryInfo::restorePosition(quint64 n)
{
    if (n >= mp_Points->size())
        return false;
    m_Position = n;
    m_PlacedByProject = true;
    return true;
}

void TrajectoryInfo::reapplyPosition()
{
    if (m_PlacedByProject) {
        m_PlacedByProject = false;
        return;
    }
    if (m_Position < mp_Points->size() && m_SceneElement)
        applyPosition();
}

void TrajectoryInfo::applyPosition()
{
    const quint64 n = m_Position;
    if (mp_MatrixMaps->size() <= n) {
        qel::math::Matrix<double, 4, 4> transform = *m_SceneElement->getTransformMatrix();
        const Point &point = (*mp_Points)[n];
        bool differs = false;
        for (int i = 0; i < 4; ++i)
            differs |= std::memcmp(&transform[12 + i], &point[i], sizeof(double)) != 0;
        if (differs) {
            for (int i = 0; i < 4; ++i)
                transform[12 + i] = point[i];
            m_SceneElement->setTransformMatrix(transform);
        }
    } else {
        resultsteps::applyPoses((*mp_MatrixMaps)[n]);
    }
}

void TrajectoryInfo::firePosition()
{
    quint64 position = m_Position;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &position, this);
}

void TrajectoryInfo::positionChanged(qel::main::Event *event)
{
    if (event->getSender() == this || !event->getData())
        return;
    const quint64 position = *static_cast<const quint64 *>(event->getData());
    if (position >= mp_Points->size()) {
        QEL_LOG(qel::log::Warning, "Trajectory", "received position %u oversizes points", unsigned(position));
        return;
    }
    m_Position = position;
}

void TrajectoryInfo::timestepDeleted(qel::main::Event *event)
{
    if (!event->getData())
        return;
    // The collision controller announces the index as a 64-bit size.
    const quint64 index = *static_cast<const std::size_t *>(event->getData());
    resultsteps::eraseIndex(*mp_Points, index);
    resultsteps::eraseIndex(m_IsProperMotion, index);
    resultsteps::eraseIndex(*mp_MatrixMaps, index);
    const std::size_t size = mp_Points->size();
    if (m_Position >= size) {
        m_Position = size == 0 ? NoPosition : size - 1;
        firePosition();
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

void TrajectoryInfo::allTimestepsDeleted(qel::main::Event *)
{
    mp_Points->clear();
    mp_MatrixMaps->clear();
    mp_Deltas->clear();
    m_IsProperMotion.clear();
    // An empty result shows no step: announcing step 0 would send the collision side to a
    // step that no longer exists.
    m_Position = NoPosition;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
    firePosition();
}

void TrajectoryInfo::rescale(double factor)
{
    for (Point &point : *mp_Points) {
        // The points' products are not flushed.
        for (int i = 0; i < 3; ++i)
            point[i] *= factor;
        point[3] = 1.0;
    }
    resultsteps::rescaleMatrices(*mp_MatrixMaps, factor);
    resultsteps::rescaleDeltas(*mp_Deltas, factor);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

bool TrajectoryInfo::areDeltasZero() const
{
    return resultsteps::areDeltasZero(mp_Deltas.get());
}

} // namespace trajectory
} // namespace qel
