/*
 * Moves one mesh model of a trajectory group step by step towards contact, testing each step with
 * a collision pass before accepting it. execute() picks the model, finds the collision handler and
 * claims the run with its locks; startConverge() works while these are held. It reads the group's
 * motion settings and earlier contacts, derives a direction and then loops: build the trial
 * matrix, detect, judge, drop the trial's time step, commit or stop. The results map belongs to
 * the collision controller, so trials must not leave steps behind in it.
 */
#include "dunmire/commands/Converge.h"

#include "dunmire/commands/Refusal.h"
#include "dunmire/run/CollisionLockdown.h"

#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/commands/RunTearDown.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CFaceO.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>

#include <cmath>
#include <limits>

namespace qel {
namespace commands {
namespace indentation {

using qel::collision::ElementHandle;
using qel::commands::trajectory::TrajectoryCommand;
using Vector4 = qel::math::Vector<double, 4>;
using Matrix4 = qel::math::Matrix<double, 4, 4>;

namespace {
const QString ElementParameter = QStringLiteral("moving element or group");

// The fourth component counts too; it is 0 for the directions, steps and offsets measured here, so
// the result is the plain 3D length.
double length4(const Vector4 &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

Vector4 flushedVector(double x, double y, double z, double w)
{
    using qel::math::flushed;
    return Vector4(flushed(x), flushed(y), flushed(z), flushed(w));
}

Vector4 plus(const Vector4 &a, const Vector4 &b)
{
    return flushedVector(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]);
}

Vector4 scaled(const Vector4 &a, double s)
{
    return flushedVector(a[0] * s, a[1] * s, a[2] * s, a[3] * s);
}

Vector4 translationOf(const qel::scene::SceneElement *element)
{
    return element->getCompleteTransformMatrix().getColumn(3);
}

/// The transform for the next step: transform times origin (origin applied first), its
/// translation set to the point.
Matrix4 stepMatrix(const qel::scene::SceneElement *element, const Vector4 &point)
{
    Matrix4 c = element->transformMatrix() * *element->getOrigin();
    // Only the place changes, the rest of the matrix stays as it was. The point is a position
    // (last component 1) plus a step (last component 0), so the column keeps the 1 an affine
    // matrix needs.
    c.setColumn(3, point);
    return c;
}

/// One detection pass, run to its end in this thread.
void detect(ElementHandle &element, qel::collision::GroupBindingMap &parts, qel::collision::GroupBindingMap &groups,
            qel::collision::CollisionGroupsMap *results, const qel::collision::ElementMatrixMap &matrices,
            qel::collision::CollisionHandler *handler)
{
    // The pass appends a step to the controller's results, held against readers as a
    // trajectory's passes are.
    std::unique_lock<std::recursive_mutex> steps;
    // Without a results map, or without a controller, the lock stays empty. Otherwise it is held
    // until this function returns, after the pass has ended.
    if (results && qel::collision::Handler::exists())
        steps = qel::collision::Handler::getInstance()->holdSteps();
    auto *command = new qel::commands::collision::DetectCollision(element, parts, groups, results, matrices);
    command->setHandler(handler);
    // Has to be synchronous: the callers judge the newly appended time step as soon as this
    // returns.
    qel::main::CommandProcessor::getInstance()->processCommand(command, qel::main::Command::Synchronous, false);
}
} // namespace

const QString Converge::CommandName = QStringLiteral("converge");

qel::main::Command *Converge::create()
{
    return new Converge();
}

Converge::Converge()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Calculate the maximal indentation for two groups or models"),
                                               CommandName))
{
    // The stepping loop can run for long, so it polls isAborted() before each trial.
    m_CommandExecution = InCommandThread;
    m_Abortable = true;
    qel::main::ParameterSet byName(0);
    byName.addParameter(new qel::main::Parameter<QString>(ElementParameter, QStringLiteral("elementname"), QString(), true));
    addParameterSet(byName);
    // Set 1 is empty on purpose: execute() then takes the scene's focused node instead of a named
    // element.
    addParameterSet(qel::main::ParameterSet(1));
    auto *menu = new qel::main::CommandGUIDescriptor(4, QStringLiteral("scenetree"), 100, CommandName,
                                                     QStringLiteral("Converge element"),
                                                     QIcon(QStringLiteral(":/dunmire/image/converge.png")));
    // Ties the menu entry to the set without parameters, as the tree's focus already tells which
    // element is meant.
    menu->useOnly(1);
    addCommandGUIDescriptor(menu);
}

Converge::~Converge() = default;

void Converge::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    ElementHandle model;
    if (getSelectedParameterSetId() == 0) {
        const qel::main::CommandParameters parameters(*this);
        QString name;
        if (!parameters.parameterSet() || parameters.parameterSet()->getParameterList().size() != 1
            || !parameters.read(ElementParameter, name))
            refuse(QStringLiteral("Parameter failure"));
        model = scene->getSceneElement(name);
    } else {
        model = scene->getFocusedNode();
    }
    // Covers both ways of choosing: a name that finds nothing and a scene without a focused node.
    if (!model)
        refuse(QStringLiteral("No selected element"), qel::log::Notice);
    if (model->getTypeName() != qel::scene::SceneVCGModel::TypeName)
        refuse(QStringLiteral("Element '%1' is not a scenevcgmodel").arg(model->getName()), qel::log::Notice);
    qel::collision::CollisionHandler *handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
    if (!handler)
        refuse(QStringLiteral("no collision handler found"), qel::log::Error);

    // Released in reverse order on every way out of here, a refusal or an exception too.
    qel::commands::trajectory::RunTearDown tearDown;
    qel::collision::Handler *tools = qel::collision::Handler::getInstance();
    // A failed claim is refused before the release is pushed, so a run held by another command is
    // not released from here.
    if (!tools->claimRun())
        refuse(qel::collision::Handler::runClaimedText());
    tearDown.push([tools] { tools->releaseRun(); });
    qel::indentation::lockDownForComputation(tearDown, handler);
    startConverge(model, handler);
}

// Works in four stages: find the model's group and motion settings, derive a direction, step until
// something stops the model, then record the group's contacts. The refusals all come before the
// first move, so a refused run leaves the model where it was.
void Converge::startConverge(ElementHandle model, qel::collision::CollisionHandler *handler)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    qel::collision::GroupBindingMap partMap;
    qel::collision::GroupBindingMap groupMap;
    qel::trajectory::TrajectoryHandler::getInstance()->getPreCollisionInformation(partMap, groupMap);
    ElementHandle groupElement;
    SceneTrajectoryGroup *group = nullptr;
    // Searches for the trajectory group whose element set holds the model. There is no break, so
    // with several matches the last one in map order decides.
    for (const auto &entry : groupMap) {
        if (!entry.second || !entry.second->count(model) || !entry.first
            || entry.first->getTypeName() != SceneTrajectoryGroup::TypeName)
            continue;
        group = dynamic_cast<SceneTrajectoryGroup *>(entry.first.get());
        groupElement = group ? entry.first : ElementHandle();
        if (!group)
            QEL_LOG(qel::log::Warning, "Indentation", "element declared as trajectorygroup but its cast is not!?");
    }
    if (!group)
        refuse(QStringLiteral("selected element is not part of a group"), qel::log::Notice);

    auto &motions = group->getProperMotionMap();
    const auto motion = motions.find(model.get());
    if (motion == motions.end())
        refuse(QStringLiteral("no proper motion info found for the selected element"), qel::log::Error);
    const double stepping = motion->second.stepping;
    const double radius = motion->second.radius;
    // Written as a negation so that NaN is refused as well. With a stepping of 0 the offset would
    // never grow and the radius check below could not end the loop.
    if (!(stepping > 0.0))
        refuse(QStringLiteral("stepping is <= 0"));

    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    qel::collision::CollisionGroupsMap *results = collision->getCollisionGroups();
    const auto own = results->find(model.get());
    if (own == results->end() || !own->second)
        refuse(QStringLiteral("no collisiongroups found for selected element"), qel::log::Error);

    Vector4 direction;
    // Step 0 holds the contacts the direction is taken from; when it is missing or empty, the
    // nearest foreign element gives the direction instead.
    const qel::collision::CollisionGroups::GroupList *contacts = own->second->getCollisionGroupTimeT(0);
    if (contacts && !contacts->empty()) {
        QEL_LOG(qel::log::Notice, "Indentation",
                "there is collision data available for the selected scene element - using collision based approach");
        Vector4 sum(0, 0, 0, 0);
        int count = 0;
        for (const qel::collision::CollisionGroup *contact : *contacts)
            for (const qel::scene::CFaceO *face : contact->getFaces()) {
                const auto &n = face->cN();
                double x = n[0], y = n[1], z = n[2];
                const double length = std::sqrt(x * x + y * y + z * z);
                // Each normal is brought to length 1 so that every face has the same weight; a
                // zero normal is left as it is, since dividing by its length would give NaN.
                if (length > 0.0) {
                    x /= length;
                    y /= length;
                    z /= length;
                }
                sum = plus(sum, Vector4(x, y, z, 0.0));
                ++count;
            }
        // Contact groups can exist without listing a face, and the mean would then divide by zero.
        if (count == 0)
            refuse(QStringLiteral("no faces found for average normal - but faces not empty!?"), qel::log::Error);
        // The mean has at most length 1: the normals (1,0,0) and (0,1,0) give (0.5,0.5,0).
        direction = scaled(sum, 1.0 / count);
    } else {
        const Vector4 from = translationOf(model.get());
        double best = std::numeric_limits<double>::max();
        for (const auto &entry : groupMap) {
            if (entry.first == groupElement || !entry.second)
                continue;
            for (const ElementHandle &other : *entry.second) {
                const Vector4 to = translationOf(other.get());
                const Vector4 d = flushedVector(to[0] - from[0], to[1] - from[1], to[2] - from[2], to[3] - from[3]);
                // Distances are taken between the elements' translations, not their surfaces. The
                // strict comparison keeps the first of several equally near elements.
                if (length4(d) < best) {
                    direction = d;
                    best = length4(d);
                }
            }
        }
        // An element at exactly the model's own position has distance 0, which gives no direction
        // and would divide by zero in the next statement.
        if (!(length4(direction) > 0.0))
            refuse(QStringLiteral("could not find opposite element"), qel::log::Error);
        direction = scaled(direction, 1.0 / length4(direction));
    }

    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // Stepping and radius are converted by the same factor, so their ratio stays the same. With
    // scale 0.5, stepping 0.5 and radius 2, a unit direction gives steps of 0.25 and a limit of 1.
    const double scale = scene->getGlobalScalingFactor() / scene->getMeasuring();
    const Vector4 step = scaled(direction, scale * stepping);
    const double maximal = scale * radius;
    Vector4 point = plus(step, translationOf(model.get()));

    qel::collision::GroupBindingMap movingGroups;
    qel::collision::GroupBindingMap movingParts;
    // The trials run on these rebuilt maps with the model as the moving element; the original
    // group and part maps are kept for the final pass over the whole group.
    TrajectoryCommand::reBuildPartAndVCGMaps(groupElement, groupMap[groupElement], model, &groupMap, &partMap,
                                             movingGroups, movingParts, false);
    handler->checkPrerequisites(model, movingGroups);

    qel::collision::ElementMatrixMap matrices;
    Vector4 offset(0, 0, 0, 0);
    bool moved = false;
    for (int k = 0;; ++k) {
        // The offset is the total way from the start, checked before the step is tried, so the
        // model does not pass the radius. With steps of 0.25 and a limit of 1, the offsets 0.25 to
        // 1 may be tried and 1.25 ends the loop. An abort ends it here too, with the model at its
        // last accepted place.
        const Vector4 candidate = plus(offset, step);
        if (maximal < length4(candidate) || isAborted())
            break;
        updateText(QStringLiteral("trying to move: %1").arg(k));
        Matrix4 c = stepMatrix(model.get(), point);
        TrajectoryCommand::createMatrixMapForCollision(matrices, model, c, &movingGroups);
        detect(model, movingParts, movingGroups, results, matrices, handler);
        const bool free = TrajectoryCommand::canDoMove(results, model, &movingGroups, matrices, collision->getTimeStepCount());
        // Comes after canDoMove() has read the step and before the branch, so accepted and
        // rejected trials alike are removed.
        TrajectoryCommand::deleteLastTimeStep(results);
        if (!free) {
            updateText(QStringLiteral("movement failed"));
            break;
        }
        model->setTransformMatrix(c);
        updateText(QStringLiteral("movement succeeded"));
        moved = true;
        offset = candidate;
        // The next point starts from where the model really stands after the move, not from a
        // running sum.
        point = plus(step, translationOf(model.get()));
    }
    // Without a move the contacts on record still fit the scene, so no time step is added.
    if (!moved)
        return;
    updateText(QStringLiteral("calculating final collision data"));
    // The moving element is now the whole group, so the matrices are built and the prerequisites
    // checked again for it, with the model at its new place.
    Matrix4 c = groupElement->transformMatrix() * *groupElement->getOrigin();
    TrajectoryCommand::createMatrixMapForCollision(matrices, groupElement, c, &groupMap);
    handler->checkPrerequisites(groupElement, groupMap);
    detect(groupElement, partMap, groupMap, results, matrices, handler);
    // This time step is kept, unlike those of the trials. A collision here is only logged, and the
    // model stays where it is.
    if (!TrajectoryCommand::canDoMove(results, groupElement, &groupMap, matrices, collision->getTimeStepCount()))
        QEL_LOG(qel::log::Error, "Indentation", "collision found but no collision should have happened");
}

} // namespace indentation
} // namespace commands
} // namespace qel
