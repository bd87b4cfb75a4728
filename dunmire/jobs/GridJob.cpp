/*
 * Holds the results of one grid search and manages their lifetime, order, scores and preview.
 * Entries refer to their position and direction by address while in memory and by index in a
 * document; acquireIndicies() derives the indices from the addresses and resolveIndices() goes the
 * other way after loading. Both need the grid's lists unchanged since the entries were made or
 * saved. The list keeps raw owning pointers, so an entry taken out of it must be either deleted or
 * handed to a new owner.
 */
#include "dunmire/jobs/GridJob.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/scene/SceneGrid.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/io/XMLCollisionTools.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneLocker.h"

#include <QDateTime>
#include <QSettings>

#include <unordered_map>

namespace qel {
namespace indentation {

using qel::scene::SceneElement;
using qel::scene::indentation::SceneGrid;

namespace {
const QString StoredResultsKey = QStringLiteral("settings/numberofindentationresultsstored");

bool greaterArea(const GridJob::GridResultEntry *a, const GridJob::GridResultEntry *b)
{
    // Strictly greater, as a sort requires; equal areas compare as equal and list::sort leaves
    // them in their existing order.
    return a->area > b->area;
}

/// Index of every vector of the list by address (the first of equal addresses wins).
std::unordered_map<const void *, quint64> indexByAddress(const Grid::VectorList &list)
{
    std::unordered_map<const void *, quint64> index;
    index.reserve(list.size());
    // emplace() does not overwrite, which is why the first index stays when an address occurs
    // twice.
    for (std::size_t i = 0; i < list.size(); ++i)
        index.emplace(list[i], quint64(i));
    return index;
}

/// Closes a result window on its own thread and lets it go.
void closeWindow(QPointer<QObject> &window)
{
    if (window) {
        // Both calls are only posted to the window's thread, in this order, so the close is
        // handled before the deletion. The caller does not wait for either.
        QMetaObject::invokeMethod(window.data(), "close", Qt::QueuedConnection);
        window->deleteLater();
    }
    window.clear();
}
} // namespace

GridJob::GridResultEntry::~GridResultEntry()
{
    qel::collision::XMLCollisionTools::deleteCollisionGroups(collisionGroups);
}

void deleteResultEntries(GridJob::ResultList &results)
{
    // The entries' destructors free the collision groups but leave the position and direction
    // vectors to the grid.
    for (GridJob::GridResultEntry *entry : results)
        delete entry;
    results.clear();
}

GridJob::GridJob() = default;

// The transforms are copied now, so moving the elements later does not change the poses the job
// records.
GridJob::GridJob(ElementHandle movingElement, ElementHandle staticElement, Grid *grid)
    : mp_MovingElement(movingElement),
      mp_StaticElement(staticElement),
      mp_Grid(grid),
      m_Name(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM hh:mm"))),
      mp_StaticTransform(new Matrix(staticElement ? staticElement->transformMatrix() : Matrix::identity())),
      mp_MobileTransform(new Matrix(movingElement ? movingElement->transformMatrix() : Matrix::identity()))
{
}

GridJob::~GridJob()
{
    closeWindow(mp_ResultWindow);
    // The preview element was given this job's grid, so it leaves the scene before the grid is
    // deleted.
    removeSceneGrid();
    deleteResultEntries(m_Results);
    delete mp_Grid;
}

void GridJob::addResult(const qel::collision::ElementMatrixMap &matrices, qel::collision::CollisionGroupsMap *groups,
                        double area, const QString &info, Vector4 *position, Vector4 *direction, double selfAngle)
{
    // Both indices stay unknown until acquireIndicies() runs. It can find them only if the
    // pointers are the grid's own vectors; copies with equal values would not match.
    auto *entry = new GridResultEntry;
    entry->elementMatrices = matrices;
    entry->collisionGroups = groups;
    entry->area = area;
    entry->info = info;
    entry->position = position;
    entry->direction = direction;
    entry->selfAngle = selfAngle;
    m_Results.push_back(entry);
}

GridJob::ResultList GridJob::getSortedResults() const
{
    ResultList sorted = m_Results;
    sorted.sort(&greaterArea);
    return sorted;
}

void GridJob::setResults(const ResultList &results)
{
    // The current entries die first, so the given list must not contain any of them; passing on
    // getSortedResults() of the same job would store deleted entries.
    deleteResultEntries(m_Results);
    m_Results = results;
}

void GridJob::releaseResults()
{
    // The preview goes while the grid's lists are still filled. The grid object itself stays with
    // the job, only emptied.
    removeSceneGrid();
    closeWindow(mp_ResultWindow);
    m_Results.clear();
    if (mp_Grid)
        mp_Grid->clearPositionsAndRotations();
}

QString GridJob::getPositionKey(const GridResultEntry *entry)
{
    if (!entry->position)
        return QString();
    const Vector4 &p = *entry->position;
    // Precision -1 stands for the default six digits: (1.5, 0.25, -3) gives "1.5 0.25 -3".
    // Positions that differ only beyond the sixth digit share a key.
    return QStringLiteral("%1 %2 %3").arg(p[0], 0, 'g', -1, QLatin1Char(' ')).arg(p[1], 0, 'g', -1, QLatin1Char(' '))
        .arg(p[2], 0, 'g', -1, QLatin1Char(' '));
}

void GridJob::limitStoredResults()
{
    const int n = qelSettings()->value(StoredResultsKey, QStringLiteral("50")).toString().toInt();
    if (n < 0)
        return;
    // Sorting first puts the smallest areas at the back, where the loop removes them: with a limit
    // of 50 and 53 results, the last three are deleted.
    m_Results.sort(&greaterArea);
    while (m_Results.size() > std::size_t(n)) {
        delete m_Results.back();
        m_Results.pop_back();
    }
}

void GridJob::acquireIndicies()
{
    if (!mp_Grid)
        return;
    // Both lists are indexed once, so each entry needs two hash lookups instead of a walk through
    // the whole grid.
    const auto positions = indexByAddress(*mp_Grid->getPositions());
    const auto directions = indexByAddress(*mp_Grid->getRotations());
    for (GridResultEntry *entry : m_Results) {
        const auto position = positions.find(entry->position);
        if (position != positions.end())
            entry->positionIndex = position->second;
        const auto direction = directions.find(entry->direction);
        if (direction != directions.end())
            entry->directionIndex = direction->second;
        // An address that was not found leaves the earlier index in place; the error is logged
        // only if there was none either.
        if (entry->positionIndex == UnknownIndex)
            QEL_LOG(log::Error, "Indentation", "Invalid Position Index deteced!");
        if (entry->directionIndex == UnknownIndex)
            QEL_LOG(log::Error, "Indentation", "Invalid Direction Index deteced!");
    }
}

void GridJob::resolveIndices()
{
    const Grid::VectorList *positions = mp_Grid ? mp_Grid->getPositions() : nullptr;
    const Grid::VectorList *directions = mp_Grid ? mp_Grid->getRotations() : nullptr;
    for (GridResultEntry *entry : m_Results) {
        // UnknownIndex is the greatest quint64 and so never below a list's size: it ends as null
        // like every other index out of range.
        entry->position = positions && entry->positionIndex < positions->size() ? (*positions)[entry->positionIndex]
                                                                                : nullptr;
        entry->direction = directions && entry->directionIndex < directions->size()
                               ? (*directions)[entry->directionIndex]
                               : nullptr;
    }
}

void GridJob::reCalculateArea()
{
    if (m_Results.empty())
        return;
    bool selection = false;
    // The models of the first entry decide for all entries whether only selected faces count, so
    // that the areas stay comparable. A key that is not such a model ends the function before any
    // area has been changed.
    if (const qel::collision::CollisionGroupsMap *first = m_Results.front()->collisionGroups)
        for (const auto &entry : *first) {
            const auto *model = dynamic_cast<const qel::scene::SceneVCGModel *>(entry.first);
            if (!model) {
                QEL_LOG(log::Warning, "Indentation", "a none scenevcgmodel in allcollisiongroups!?");
                return;
            }
            selection = selection || !model->getSelectedFaces().empty();
        }
    for (GridResultEntry *entry : m_Results) {
        // Starts from 0, so an entry without groups or without time steps scores 0 rather than
        // keeping its old area. Partial areas of 2.5 and 1.5 add up to 4. The list is not sorted
        // again here.
        entry->area = 0.0;
        if (!entry->collisionGroups)
            continue;
        for (const auto &groups : *entry->collisionGroups)
            if (groups.second && groups.second->getCollisionTimes() > 0)
                entry->area += selection ? groups.second->getCollisonAreaForSelectedFacesForTimeT(0)
                                         : groups.second->getCollisonAreaForTimeT(0);
    }
}

void GridJob::addSceneGrid()
{
    if (!qel::scene::GlobalScene::exists())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::SceneLocker locker(scene.get(), 1 | 4);
    // The element is made once and reused. A later call adds it again if it has left the scene
    // meanwhile, and makes it visible if it was hidden.
    if (!mp_SceneGrid) {
        mp_SceneGrid = qel::util::VyrPointer<SceneGrid>(new SceneGrid(QStringLiteral("SceneGrid")));
        mp_SceneGrid->setGrid(mp_Grid);
    }
    if (!scene->isExisting(mp_SceneGrid.get()))
        scene->addElement(mp_SceneGrid.get());
    mp_SceneGrid->setVisible(true);
}

void GridJob::removeSceneGrid()
{
    if (!mp_SceneGrid)
        return;
    // When the global scene is already gone, only the job's own hold on the element is released.
    if (qel::scene::GlobalScene::exists()) {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        if (scene->isExisting(mp_SceneGrid.get()))
            scene->removeElement(mp_SceneGrid.get());
    }
    mp_SceneGrid = nullptr;
}

qel::util::VyrPointer<SceneGrid> GridJob::getSceneGrid() const
{
    return mp_SceneGrid;
}

} // namespace indentation
} // namespace qel
