#include "kestovar/handler/CollisionHandler.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"
#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/GroupsStep.h"
#include "harrowby/ProjectSettings.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <cmath>
#include <QMutexLocker>

#include <vector>

namespace qel {
namespace collision {

using qel::commands::collision::CalculateGlobalListGroups;
using qel::scene::CVertexO;

namespace {
const QString GroupPool = QStringLiteral("calculateglobalgroups");
constexpr std::uint32_t HandledMark = qel::scene::MeshElementFlags::SELECTED; // 0x20
} // namespace

std::atomic<int> CollisionHandler::m_GlobalThreads{1};

int CollisionHandler::passThreads()
{
    return std::max(1, std::min(m_GlobalThreads.load(), engineThreads()));
}

CollisionHandler::CollisionHandler()
{
    if (qel::scene::GlobalScene::exists())
        m_Measuring.store(qel::scene::GlobalScene::get()->getMeasuring());
    recomputeDistance();
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(events::global::SETTINGS_CHANGED, this, &CollisionHandler::settingsChanged);
    events->registerEventFunction(events::scene::SCENE_GLOBALSCALING_CHANGED, this,
                                  &CollisionHandler::globalScalingChanged);
    events->registerEventFunction(events::scene::SCENE_MEASURING_CHANGED, this, &CollisionHandler::measuringChanged);
}

CollisionHandler::~CollisionHandler()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    QMutexLocker lock(&m_FaceMapListMutex);
    for (ElementVertexLists *lists : m_FaceMapVertexLists) {
        for (auto &entry : *lists)
            delete entry.second;
        delete lists;
    }
}

void CollisionHandler::init(bool *ok)
{
    if (ok)
        *ok = true;
}

void CollisionHandler::deInit()
{
}

bool CollisionHandler::handlesGUIUpdate()
{
    return false;
}

void CollisionHandler::reset()
{
    clearDistanceField();
}

void CollisionHandler::checkPrerequisites(ElementHandle &, GroupBindingMap &)
{
}

void CollisionHandler::takeOver(CollisionHandler *)
{
}

void CollisionHandler::distanceChanged()
{
}

// Distance ------------------------------------------------------------------------------------

bool CollisionHandler::nearerThan(const qel::math::Matrix<double, 4, 4> &ma, const qel::scene::CVertexO *a,
                                  const qel::math::Matrix<double, 4, 4> &mb, const qel::scene::CVertexO *b,
                                  double distance)
{
    if (!a || !b || a->IsD() || b->IsD())
        return false;
    // As the query workers: both placed by their matrices, moved minus partner.
    using Vector4 = qel::math::Vector<double, 4>;
    const Vector4 pa = ma * Vector4(a->P()[0], a->P()[1], a->P()[2], 1.0);
    const Vector4 pb = mb * Vector4(b->P()[0], b->P()[1], b->P()[2], 1.0);
    return placedNearer(pa, pb, distance);
}

double CollisionHandler::distanceFromSettings() const
{
    double setting = qel::project::ProjectSettings::getInstance()
                         ->getValue(QStringLiteral("collisiondistance"), CollisionTypes::DefaultCollisionDistance)
                         .toDouble();
    // A project file may carry any number; one that is no distance counts as the default.
    if (!(std::isfinite(setting) && setting > 0.0))
        setting = CollisionTypes::DefaultCollisionDistance;
    const double scaling = qel::scene::GlobalScene::get()->getGlobalScalingFactor();
    const double measuring = m_Measuring.load();
    return setting * scaling / (measuring != 0.0 ? measuring : 1.0);
}

void CollisionHandler::recomputeDistance()
{
    // The running pass keeps the distance it was requested with; the next one brings its own.
    if (m_InPass.load())
        return;
    applyDistance(distanceFromSettings());
}

void CollisionHandler::applyDistance(double distance)
{
    const double previous = m_Distance.exchange(distance);
    if (previous != distance) {
        // Distances measured against another threshold mean nothing any more.
        clearDistanceField();
        distanceChanged();
    }
}

void CollisionHandler::beginPass(double distance)
{
    m_InPass.store(true);
    applyDistance(distance);
}

void CollisionHandler::endPass()
{
    m_InPass.store(false);
    // A change made while the pass ran counts for whatever runs next.
    recomputeDistance();
}

void CollisionHandler::settingsChanged(const qel::main::Event *)
{
    recomputeDistance();
}

void CollisionHandler::globalScalingChanged(const qel::main::Event *)
{
    recomputeDistance();
}

void CollisionHandler::measuringChanged(const qel::main::Event *event)
{
    const auto *factor = static_cast<const double *>(event->getData());
    if (factor && *factor != 0.0)
        m_Measuring.store(*factor);
    recomputeDistance();
}

// Distance field ---------------------------------------------------------------------------------

DistanceField CollisionHandler::getDistanceFieldCopy() const
{
    QMutexLocker lock(&m_FieldMutex);
    mergeFieldRunsLocked();
    // In address order the map is built in linear time.
    return DistanceField(m_DistanceField.begin(), m_DistanceField.end());
}

void CollisionHandler::clearDistanceField()
{
    QMutexLocker lock(&m_FieldMutex);
    m_DistanceField.clear();
    m_FieldRuns.clear();
}

void CollisionHandler::addLocalDistanceField(OrderedDistances &&local)
{
    if (local.empty())
        return;
    QMutexLocker lock(&m_FieldMutex);
    m_FieldRuns.push_back(std::move(local));
}

void CollisionHandler::mergeFieldRunsLocked() const
{
    // All in address order: each merge is one walk through both, the smaller distance
    // kept where a vertex is in both.
    OrderedDistances merged;
    for (OrderedDistances &run : m_FieldRuns) {
        merged.clear();
        merged.reserve(m_DistanceField.size() + run.size());
        auto a = m_DistanceField.cbegin();
        auto b = run.cbegin();
        while (a != m_DistanceField.cend() && b != run.cend()) {
            if (a->first < b->first) {
                merged.push_back(*a++);
            } else if (b->first < a->first) {
                merged.push_back(*b++);
            } else {
                merged.emplace_back(a->first, std::min(a->second, b->second));
                ++a;
                ++b;
            }
        }
        merged.insert(merged.end(), a, m_DistanceField.cend());
        merged.insert(merged.end(), b, run.cend());
        m_DistanceField.swap(merged);
    }
    m_FieldRuns.clear();
}

void CollisionHandler::distributeDistanceValues()
{
    if (!mp_Groups)
        return;
    QMutexLocker lock(&m_FieldMutex);
    mergeFieldRunsLocked();
    applyDistanceField(mp_Groups, m_DistanceField, passThreads());
}

// Vertex marks ------------------------------------------------------------------------------------

bool CollisionHandler::markVertex(CVertexO *v)
{
    // A contact vertex is met by many query vertices, on several threads: reading first
    // leaves its cache line shared instead of writing it at every meeting.
    return !v->testFlag(HandledMark) && !v->testAndSetFlag(HandledMark);
}

void CollisionHandler::clearVertexList(VertexList &list)
{
    for (CVertexO *v : list)
        v->clearFlag(HandledMark);
}

// Global group calculation ----------------------------------------------------------------------------

void CollisionHandler::automateCollisionGroupCalculation(GroupBindingMap &, CollisionGroupsMap *groups)
{
    CalculateGlobalListGroups::Shared &s = CalculateGlobalListGroups::shared();
    m_GlobalMode = true;
    mp_Groups = groups;
    s.stop.store(false);
    s.passEnd.store(false);
    // The group workers start with the first entry handed to them (addToGlobalGroup): a
    // pass that offers its faces from the query workers itself, as the default handlers'
    // passes do, starts and ends no thread for them.
    if (groups)
        for (auto &entry : *groups)
            if (entry.second)
                entry.second->startNewCollisionForTimeT();
}

void CollisionHandler::startGroupWorkers()
{
    QMutexLocker lock(&m_CrewMutex);
    if (!m_WorkerNames.empty())
        return;
    auto *processor = qel::main::CommandProcessor::getInstance();
    // As many as a pass uses: more than the cores this process may run on only take
    // turns on them.
    m_WorkerCount = passThreads();
    processor->installThreadPool(GroupPool, m_WorkerCount);
    for (int i = 0; i < m_WorkerCount; ++i) {
        const QString name = QStringLiteral("group%1").arg(i);
        m_WorkerNames.push_back(name);
        const QString scriptName = QStringLiteral("calculate") + name;
        if (!processor->threadPoolExists(name))
            processor->registerCommandForPool(scriptName, GroupPool);
        processor->processCommand(new CalculateGlobalListGroups(scriptName), qel::main::Command::InThreadPool, false);
    }
}

void CollisionHandler::addToGlobalGroup(GlobalQueueEntry *entry)
{
    startGroupWorkers();
    CalculateGlobalListGroups::Shared &s = CalculateGlobalListGroups::shared();
    m_Queued.fetch_add(1);
    {
        QMutexLocker lock(&s.mutex);
        s.queue.push_back(entry);
    }
    s.work.release();
}

void CollisionHandler::stopOneTimePassCollisionGroupCalculation()
{
    CalculateGlobalListGroups::Shared &s = CalculateGlobalListGroups::shared();
    // Without an entry queued in this pass the workers (if any) wait for work and hold
    // nothing.
    if (m_Queued.exchange(0) > 0) {
        QMutexLocker lock(&m_CrewMutex);
        s.passEnd.store(true);
        s.work.release(m_WorkerCount);
        s.idle.acquire(m_WorkerCount);
        s.resume.release(m_WorkerCount);
    }
    finishGroupsStep(mp_Groups, passThreads());
}

void CollisionHandler::stopAnyGlobalCollisionTools()
{
    if (!m_GlobalMode)
        return;
    m_GlobalMode = false;
    QMutexLocker lock(&m_CrewMutex);
    if (m_WorkerNames.empty())
        return;
    CalculateGlobalListGroups::Shared &s = CalculateGlobalListGroups::shared();
    s.stop.store(true);
    s.work.release(m_WorkerCount);
    s.done.acquire(m_WorkerCount);
    auto *processor = qel::main::CommandProcessor::getInstance();
    processor->removeThreadPool(GroupPool);
    for (const QString &name : m_WorkerNames)
        processor->unregisterCommandForPool(QStringLiteral("calculate") + name);
    m_WorkerNames.clear();
    m_WorkerCount = 0;
    s.stop.store(false);
}

// Model face map -------------------------------------------------------------------------------------

void CollisionHandler::addFaceMapVertexLists(ElementVertexLists *lists)
{
    QMutexLocker lock(&m_FaceMapListMutex);
    m_FaceMapVertexLists.push_back(lists);
}

void CollisionHandler::processVertexMapToModelFaceMap()
{
    QMutexLocker lock(&m_FaceMapListMutex);
    for (ElementVertexLists *lists : m_FaceMapVertexLists) {
        for (auto &entry : *lists) {
            for (CVertexO *v : *entry.second)
                qel::scene::mesh::forEachFaceAroundVertex(
                    *v, [&](qel::scene::CFaceO &f, int) { m_ModelFaceMap[entry.first.get()].insert(&f); });
            delete entry.second;
        }
        delete lists;
    }
    m_FaceMapVertexLists.clear();
}

} // namespace collision
} // namespace qel
