/*
 * Decides whether a job sent back by a peer may be merged into the local one, and finds the local
 * direction vector for each of its results. returnedJobExpectations records the scene's elements,
 * models and placement rule when a shared run starts. The outer checkReturnedJob first has the
 * inner overload compare the results with the local grid, then looks for repeated placements and
 * recomputes areas and matrices. This order matters, because the later steps use positions and
 * directions that the first has shown to exist. The first failure ends the check with a message;
 * an empty string means accepted, and only then is the match filled in.
 */
#include "dunmire/jobs/ReturnedJobCheck.h"

#include "dunmire/grid/Grid.h"

#include "dunmire/workers/LocalGridWorker.h"

#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qel {
namespace indentation {

namespace {

bool equal(const GridJob::Vector4 &a, const GridJob::Vector4 &b)
{
    // The comparison is exact, so a vector must come back with the values it was sent with. A NaN
    // equals nothing and therefore never matches.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool finite(const GridJob::Matrix &matrix)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix.data()[i]))
            return false;
    return true;
}

bool near(const GridJob::Matrix &a, const GridJob::Matrix &b)
{
    for (int i = 0; i < 16; ++i) {
        const double x = a.data()[i];
        const double y = b.data()[i];
        // The tolerance is relative above 1 and absolute below: 2000 may differ by 0.002, 0.5 by
        // 0.000001. The negated form makes a NaN count as different.
        if (!(std::fabs(x - y) <= 1e-6 * std::max(1.0, std::max(std::fabs(x), std::fabs(y)))))
            return false;
    }
    return true;
}

double groupsArea(const qel::collision::CollisionGroupsMap &groups)
{
    double area = 0.0;
    // Only step 0 is summed; a model without any step adds nothing.
    for (const auto &store : groups)
        if (store.second && store.second->getCollisionTimes() > 0)
            area += store.second->getCollisonAreaForTimeT(0);
    return area;
}

// Needs an entry whose position and direction are set, since both are dereferenced below. The
// number counts from 1 and serves the messages.
QString checkPlacement(const GridJob::GridResultEntry &entry, int number, const ReturnedJobExpectations &expected)
{
    if (!expected.models.empty()) {
        std::set<const qel::scene::SceneElement *> models;
        if (entry.collisionGroups)
            for (const auto &store : *entry.collisionGroups)
                models.insert(store.first);
        // The sets must be identical, so a missing model is refused like an extra one. An entry
        // without groups leaves an empty set and returns here, before the groups are dereferenced
        // below.
        if (models != expected.models)
            return QStringLiteral("Result %1 has collision groups of %2 models, not of the %3 models of the scene")
                .arg(number)
                .arg(entry.collisionGroups ? entry.collisionGroups->size() : 0)
                .arg(expected.models.size());
        const double area = groupsArea(*entry.collisionGroups);
        // The stated area must agree with the sum of the contact faces up to rounding: for 5000
        // the two may differ by 0.000005.
        if (!(std::fabs(area - entry.area) <= 1e-9 * std::max(1.0, std::fabs(area))))
            return QStringLiteral("Result %1 has an area of %2, but its contact faces have %3")
                .arg(number)
                .arg(entry.area, 0, 'g', 17)
                .arg(area, 0, 'g', 17);
    }
    // The placement function is empty when the job has no moving element; the matrices are then
    // not recomputed.
    if (expected.placement) {
        const qel::collision::ElementMatrixMap placed =
            expected.placement(*entry.position, *entry.direction, entry.selfAngle);
        // Equal sizes together with every expected element being found mean that the entry holds
        // exactly these elements and no others.
        bool same = placed.size() == entry.elementMatrices.size();
        for (const auto &matrix : placed) {
            const auto found = entry.elementMatrices.find(matrix.first);
            same = same && found != entry.elementMatrices.end() && near(found->second, matrix.second);
        }
        if (!same)
            return QStringLiteral("Result %1 places the elements elsewhere than its position, direction and self angle do")
                .arg(number);
    }
    return QString();
}

/// The elements the run's detections place (every collision unit and its models, as the
/// local worker's matrices hold them), and the job's two elements.
std::set<const qel::scene::SceneElement *> importElements(const GridJob *job)
{
    std::set<const qel::scene::SceneElement *> elements{job->getMovingElement().get(), job->getStaticElement().get()};
    qel::collision::GroupBindingMap first;
    qel::collision::GroupBindingMap second;
    qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
    for (const auto *map : {&first, &second})
        for (const auto &unit : *map) {
            elements.insert(unit.first.get());
            if (unit.second)
                for (const auto &model : *unit.second)
                    elements.insert(model.get());
        }
    return elements;
}

} // namespace

/// What a peer's results must agree with: the elements above, every model of the scene
/// (a local worker makes collision groups for each) and the element matrices a local
/// worker places for a position, direction and self angle.
ReturnedJobExpectations returnedJobExpectations(const GridJob &job)
{
    ReturnedJobExpectations expected;
    expected.elements = importElements(&job);
    for (const auto &model : qel::scene::GlobalScene::get()->getRootNode()->findAllChildsOfType(
             qel::scene::SceneVCGModel::TypeName, true))
        expected.models.insert(model.get());
    const qel::collision::ElementHandle moving = job.getMovingElement();
    if (!moving)
        return expected;
    using Matrix4 = qel::commands::indentation::LocalGridWorker::Matrix4;
    // The start pose is computed once and captured by value, so moving the element later, for
    // instance to view a result, does not change this matrix.
    const Matrix4 start = moving->transformMatrix() * *moving->getOrigin();
    const GridJob::Vector4 r = job.getGrid()->getShieldInfo()->sphereDirection;
    // The map is shared because the placement function outlives this call, and copies of the
    // function can use the same map.
    auto second = std::make_shared<qel::collision::GroupBindingMap>();
    qel::collision::GroupBindingMap first;
    qel::collision::Handler::getInstance()->getGroupBindingMaps(first, *second);
    expected.placement = [start, r, second, moving](const GridJob::Vector4 &position,
                                                    const GridJob::Vector4 &direction, double selfAngle) {
        Matrix4 p = start;
        // The position replaces the translation column of the start pose, then the local worker's
        // own placement function turns the element, so both sides are compared by one rule.
        p.setColumn(3, position);
        Matrix4 m = qel::commands::indentation::LocalGridWorker::placement(p, position, selfAngle, r, direction);
        qel::collision::ElementMatrixMap matrices;
        qel::collision::ElementHandle element = moving;
        qel::commands::trajectory::TrajectoryCommand::createMatrixMapForCollision(matrices, element, m, second.get());
        return matrices;
    };
    return expected;
}

QString checkReturnedJob(const GridJob &local, const GridJob &returned, const GridJob::Vector4 &sentPosition,
                         const ReturnedJobExpectations &expected, ReturnedJobMatch *match)
{
    ReturnedJobMatch found;
    const QString refusal = checkReturnedJob(local, returned, sentPosition, expected.elements, &found);
    if (!refusal.isEmpty())
        return refusal;
    // A placement is a local direction pointer with a self angle. With two directions and the
    // angles 0 and 90 there are four; a second result for the first direction at 90 is refused, as
    // it would enter the job twice.
    std::set<std::pair<const GridJob::Vector4 *, double>> placements;
    int number = 0;
    for (const GridJob::GridResultEntry *entry : returned.getResults()) {
        // Here the number is still the index from 0 that fits the directions; it is raised
        // afterwards for the messages.
        if (!placements.insert({found.directions[std::size_t(number)], entry->selfAngle}).second)
            return QStringLiteral("Result %1 repeats a placement of the job").arg(number + 1);
        ++number;
        const QString wrong = checkPlacement(*entry, number, expected);
        if (!wrong.isEmpty())
            return wrong;
    }
    // Written only after every result has passed, so a refused job leaves the caller's match
    // untouched.
    if (match)
        *match = std::move(found);
    return QString();
}

QString checkReturnedJob(const GridJob &local, const GridJob &returned, const GridJob::Vector4 &sentPosition,
                         const std::set<const qel::scene::SceneElement *> &allowedElements, ReturnedJobMatch *match)
{
    const Grid *grid = local.getGrid();
    const Grid *theirs = returned.getGrid();
    if (!grid || !theirs || grid->getType() != theirs->getType())
        return QStringLiteral("Could not import results from different gridtype");
    const GridJob::ResultList &results = returned.getResults();
    // One position can have at most one result per rotation and self angle: 100 rotations and 36
    // angles allow 3600. The product is taken in double so that it cannot wrap around.
    const double most = double(grid->getRotations()->size()) * double(grid->getSelfAngles().size());
    if (double(results.size()) > most)
        return QStringLiteral("Could not import %1 results for one position of %2 placements")
            .arg(results.size())
            .arg(most);
    const std::deque<double> &angles = grid->getSelfAngles();
    const qel::scene::SceneElement *moving = local.getMovingElement().get();
    ReturnedJobMatch found;
    int number = 0;
    for (const GridJob::GridResultEntry *entry : results) {
        ++number;
        if (!entry->position || !equal(*entry->position, sentPosition))
            return QStringLiteral("Could not find local position vector (result %1 is not at the position sent)")
                .arg(number);
        GridJob::Vector4 *direction = nullptr;
        if (entry->direction)
            for (GridJob::Vector4 *candidate : *grid->getRotations())
                if (equal(*candidate, *entry->direction)) {
                    // The local grid's vector is kept, not the peer's equal one, so the stored
                    // result does not point into the returned job. If the grid holds equal vectors
                    // the first is taken, which lets the repeat check recognise them as one.
                    direction = candidate;
                    break;
                }
        if (!direction)
            return QStringLiteral("Could not find local direction vector (result %1)").arg(number);
        // The angle is compared exactly, like the vectors, so it has to be one of the grid's own
        // values.
        if (std::find(angles.begin(), angles.end(), entry->selfAngle) == angles.end())
            return QStringLiteral("Result %1 has a self angle the grid does not have").arg(number);
        if (!std::isfinite(entry->area) || entry->area < 0.0)
            return QStringLiteral("Result %1 has an area that is not a finite number of 0 or more").arg(number);
        // An entry without matrices fails too, because the flag is set only by a matrix for the
        // moving element.
        bool movingPlaced = false;
        for (const auto &matrix : entry->elementMatrices) {
            if (!allowedElements.count(matrix.first.get()))
                return QStringLiteral("Result %1 places an element the job does not compute").arg(number);
            if (!finite(matrix.second))
                return QStringLiteral("Result %1 has a matrix that is not finite").arg(number);
            movingPlaced = movingPlaced || matrix.first.get() == moving;
        }
        if (!movingPlaced)
            return QStringLiteral("Result %1 does not place the moving element").arg(number);
        // One direction is added per result, in order, so index i belongs to result i;
        // importResult and the repeat check rely on this.
        found.directions.push_back(direction);
    }
    if (match)
        *match = std::move(found);
    return QString();
}

} // namespace indentation
} // namespace qel
