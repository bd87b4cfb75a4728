#include "dunmire/jobs/ReturnedJobCheck.h"

#include "dunmire/grid/Grid.h"

#include "ostrel/scene/SceneElement.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace indentation {

namespace {

bool equal(const GridJob::Vector4 &a, const GridJob::Vector4 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool finite(const GridJob::Matrix &matrix)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix.data()[i]))
            return false;
    return true;
}

} // namespace

QString checkReturnedJob(const GridJob &local, const GridJob &returned, const GridJob::Vector4 &sentPosition,
                         const std::set<const qel::scene::SceneElement *> &allowedElements, ReturnedJobMatch *match)
{
    const Grid *grid = local.getGrid();
    const Grid *theirs = returned.getGrid();
    if (!grid || !theirs || grid->getType() != theirs->getType())
        return QStringLiteral("Could not import results from different gridtype");
    const GridJob::ResultList &results = returned.getResults();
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
                    direction = candidate;
                    break;
                }
        if (!direction)
            return QStringLiteral("Could not find local direction vector (result %1)").arg(number);
        if (std::find(angles.begin(), angles.end(), entry->selfAngle) == angles.end())
            return QStringLiteral("Result %1 has a self angle the grid does not have").arg(number);
        if (!std::isfinite(entry->area) || entry->area < 0.0)
            return QStringLiteral("Result %1 has an area that is not a finite number of 0 or more").arg(number);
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
        found.directions.push_back(direction);
    }
    if (match)
        *match = std::move(found);
    return QString();
}

} // namespace indentation
} // namespace qel
