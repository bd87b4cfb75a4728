// A job a peer returns for one position, from arbitrary bytes, read as the client reads it
// (names below a small tree of "lower" and "upper"; with its lists read ahead where the
// document is in the form this program writes, which must give the job and problems the
// XML reader alone gives) and put through the checks a result must pass before it is
// merged: the local job is "upper" against "lower" on a grid of two positions, two
// directions and the self angles of its shield, the sent position its second. An accepted
// job has only results at exactly the sent position, at the local grid's directions and
// self angles, with finite areas of 0 or more, not more than directions x self angles;
// held against what the run expects besides (the two models, "upper" placed at the
// position turned by the direction and self angle), an accepted job also repeats no
// placement and carries groups of exactly the two models, whose faces' area is its own;
// nothing may crash, hang or allocate what the document asks for.
#include "fuzz/FuzzSupport.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/ReturnedJobCheck.h"
#include "dunmire/jobs/ReturnedJobReading.h"
#include "dunmire/network/GridProtocol.h"
#include "dunmire/workers/LocalGridWorker.h"
#include "fuzz/ModelTree.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

using qel::indentation::Grid;
using qel::indentation::GridJob;

namespace {

const char *const LocalGrid =
    "<grid type=\"32\"><sphere><distance>1</distance><combinedRadius>1</combinedRadius><offset>0</offset>"
    "<parallel>0</parallel><shield><directionStepping>0.0872664625997164739</directionStepping>"
    "<directionSteppingStart>-0.174532925199432948</directionSteppingStart>"
    "<directionSteppingEnd>0.261799387799149408</directionSteppingEnd>"
    "<sphereDirection x=\"0\" y=\"1\" z=\"0\" h=\"0\"/></shield>"
    "<positions count=\"2\"><vector x=\"0\" y=\"0\" z=\"0\" h=\"1\"/>"
    "<vector x=\"0.333333333333333315\" y=\"-0\" z=\"1e-300\" h=\"1\"/></positions>"
    "<rotations count=\"2\"><vector x=\"0\" y=\"1\" z=\"0\" h=\"0\"/><vector x=\"1\" y=\"0\" z=\"0\" h=\"0\"/>"
    "</rotations></sphere></grid>";

GridJob *localJob()
{
    QXmlStreamReader reader{QByteArray(LocalGrid)};
    reader.readNextStartElement();
    Grid *grid = Grid::load(&reader);
    if (!grid)
        return nullptr;
    const qel::scene::SceneElement *root = fuzz::modelTree();
    return new GridJob(root->findChildWithName(QStringLiteral("upper"), false),
                       root->findChildWithName(QStringLiteral("lower"), false), grid);
}

/// The checks with the run's expectations: what they accept must hold their promises.
void checkAgainstTheRun(const GridJob &local, const GridJob &returned, const GridJob::Vector4 &sent,
                        const std::set<const qel::scene::SceneElement *> &allowed)
{
    qel::indentation::ReturnedJobExpectations expected;
    expected.elements = allowed;
    expected.models = allowed;
    const auto moving = local.getMovingElement();
    const GridJob::Vector4 r = local.getGrid()->getShieldInfo()->sphereDirection;
    expected.placement = [moving, r](const GridJob::Vector4 &position, const GridJob::Vector4 &direction,
                                     double angle) {
        using Worker = qel::commands::indentation::LocalGridWorker;
        Worker::Matrix4 start = Worker::Matrix4::identity();
        start.setColumn(3, position);
        qel::collision::ElementMatrixMap placed;
        placed[moving] = Worker::placement(start, position, angle, r, direction);
        return placed;
    };
    if (!qel::indentation::checkReturnedJob(local, returned, sent, expected, nullptr).isEmpty())
        return;
    std::set<std::pair<QString, double>> placements;
    for (const GridJob::GridResultEntry *entry : returned.getResults()) {
        const QString direction = GridJob::getPositionKey(entry) + QString::number((*entry->direction)[0], 'g', 17)
                                  + QLatin1Char(' ') + QString::number((*entry->direction)[1], 'g', 17);
        if (!placements.insert({direction, entry->selfAngle}).second)
            fuzz::broken(QStringLiteral("a job repeating a placement was accepted"));
        if (!entry->collisionGroups || entry->collisionGroups->size() != allowed.size())
            fuzz::broken(QStringLiteral("a job without the models' collision groups was accepted"));
        double area = 0.0;
        for (const auto &store : *entry->collisionGroups)
            if (store.second->getCollisionTimes() > 0)
                area += store.second->getCollisonAreaForTimeT(0);
        if (!(std::fabs(area - entry->area) <= 1e-9 * std::max(1.0, std::fabs(area))))
            fuzz::broken(QStringLiteral("a job whose area is not its faces' was accepted"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    static const std::unique_ptr<GridJob> local(localJob());
    if (!local)
        fuzz::broken(QStringLiteral("the local grid does not read"));
    const QByteArray document(reinterpret_cast<const char *>(data), int(size));
    QStringList problems, plainProblems;
    const std::unique_ptr<GridJob> returned = qel::indentation::readReturnedJob(document, fuzz::modelTree(), &problems);
    // The faster reading gives what the XML reader alone gives.
    const std::unique_ptr<GridJob> plain =
        qel::indentation::readReturnedJobPlainly(document, fuzz::modelTree(), &plainProblems);
    using qel::indentation::protocol::jobDocument;
    if (bool(returned) != bool(plain) || problems != plainProblems
        || (returned && jobDocument(*returned) != jobDocument(*plain)))
        fuzz::broken(QStringLiteral("the job read with its lists read ahead differs from the one read plainly"));
    if (!returned)
        return 0;
    const Grid *grid = local->getGrid();
    const GridJob::Vector4 &sent = *grid->getPositions()->back();
    const std::set<const qel::scene::SceneElement *> allowed{local->getMovingElement().get(),
                                                             local->getStaticElement().get()};
    qel::indentation::ReturnedJobMatch match;
    if (!qel::indentation::checkReturnedJob(*local, *returned, sent, allowed, &match).isEmpty())
        return 0;
    checkAgainstTheRun(*local, *returned, sent, allowed);
    const std::deque<double> &angles = grid->getSelfAngles();
    if (returned->getResults().size() > grid->getRotations()->size() * angles.size()
        || match.directions.size() != returned->getResults().size())
        fuzz::broken(QStringLiteral("more results than placements were accepted"));
    std::size_t i = 0;
    for (const GridJob::GridResultEntry *entry : returned->getResults()) {
        const GridJob::Vector4 *direction = match.directions[i++];
        if (!entry->position || !(*entry->position == sent)
            || std::find(grid->getRotations()->begin(), grid->getRotations()->end(), direction)
                   == grid->getRotations()->end()
            || std::find(angles.begin(), angles.end(), entry->selfAngle) == angles.end()
            || !std::isfinite(entry->area) || entry->area < 0.0)
            fuzz::broken(QStringLiteral("a result that is not the sent position's was accepted"));
    }
    return 0;
}
