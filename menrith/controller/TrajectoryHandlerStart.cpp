// Starting runs: the checks of the scene, its preparation and the script line of the
// stepping command.

#include "menrith/controller/TrajectoryHandler.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "marrable/HistoryHandler.h"
#include "menrith/commands/StartTrajectory.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QStringList>

#include <vector>

namespace qel {
namespace trajectory {

using qel::scene::Scene;
using qel::scene::SceneElement;
using qel::scene::trajectory::SceneTrajectoryGroup;

namespace {

const char *const Category = "trajectoryhandler";
const QString ReferencePlane = QStringLiteral("SceneReferencePlane");

// Passing false to the search limits it to direct children, so a reference plane deeper below the
// element does not count.
bool hasReferencePlaneChild(const SceneElement *element)
{
    return !element->findAllChildsOfType(ReferencePlane, false).empty();
}

// Six significant digits, so 1234.5678 becomes "1234.57" and 1234567 becomes "1.23457e+06".
// Coordinates and lambda both go through here, which keeps the script line uniform.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

/// Whether the user wants to start although proper motion was not reverted. Without
/// anybody to answer the start goes on: the run was asked for by a script.
bool startDespiteProperMotion(const QString &title, const QString &text)
{
    // The result is compared with No rather than Yes, so any other answer lets the start go on.
    return qel::main::Questions::ask(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton,
                                     QMessageBox::Yes) != QMessageBox::No;
}

void enableActivateCollision()
{
    // The command is looked up by name, and a null result is passed over, so a start also works
    // where no such command is registered.
    if (qel::main::Command *command = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision")))
        command->disableCommand(false);
}

void createSavepoint(const char *prefix)
{
    // The history handler derives the savepoint's name from the prefix, and no further arguments
    // are passed.
    qel::history::HistoryHandler *history = qel::history::HistoryHandler::getInstance();
    history->executeCreateSavepoint(history->timedSavepointName(QString::fromLatin1(prefix)), QStringList());
}

/// The translations of the path's children times factor, x y z each, as the script line
/// carries them (6 significant digits).
std::vector<double> pathPoints(const SceneElement &path, double factor)
{
    std::vector<double> points;
    // Every child contributes three numbers in child order, whatever its type, so the number of
    // values is three times the number of children.
    for (const SceneElement::Handle &child : path.getChilds()) {
        const SceneElement::Matrix &transform = child->transformMatrix();
        // Elements 12 to 14 of the 16-element matrix hold the translation. Each value is turned
        // into text and back, so that a check on these numbers sees exactly what the script line
        // will carry, rounding included.
        for (int i = 12; i < 15; ++i)
            points.push_back(number(transform[i] * factor).toDouble());
    }
    return points;
}

} // namespace

QString TrajectoryHandler::simpleScriptLine(const SceneElement &element, double lambda, const SceneElement &path,
                                           double factor)
{
    QStringList coordinates;
    // The values are already rounded, so formatting them again changes nothing. With lambda 0.5,
    // factor 1 and children at (0,0,0) and (100,0,0), the part after the name reads
    // 0.5,[0,0,0,100,0,0].
    for (double value : pathPoints(path, factor))
        coordinates << number(value);
    return QStringLiteral("starttrajectory(") + qel::main::ScriptLine::quote(element.getName()) + QStringLiteral(",") +
           number(lambda) + QStringLiteral(",[") + coordinates.join(QLatin1Char(',')) + QStringLiteral("])");
}

void TrajectoryHandler::startTrajectory(SceneElement *element, double lambda)
{
    if (!element)
        return;
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        // The element travels as a counted handle: it stays alive until the posted call ran.
        const SceneElement::Handle held(element);
        // The controller is looked up again when the posted call runs, because it may have been
        // destroyed in the meantime; the start is then dropped silently. Capturing this instead
        // could leave a dangling pointer.
        qel::util::WorkerDelegate::invoke([held, lambda] {
            if (TrajectoryHandler *controller = existingInstance())
                controller->startTrajectory(held.get(), lambda);
        });
        return;
    }
    QString reason;
    const QString line = prepareTrajectoryStart(element, lambda, &reason);
    // An empty line is the sign of a refusal, and reason then holds the text to log. By this point
    // an accepted start has already moved the element and taken the savepoint.
    if (line.isEmpty()) {
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(reason));
        return;
    }
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
}

QString TrajectoryHandler::prepareTrajectoryStart(SceneElement *element, double lambda, QString *reason)
{
    // Each refusal goes through this helper: it stores the reason if the caller asked for one and
    // returns the empty line that means refused.
    auto refused = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    if (!element)
        return refused(QStringLiteral("Selected scene element does not exists."));
    // The handle counts as an owner for the whole function, so the element survives the question
    // to the user and the move even if the scene lets go of it.
    const SceneElement::Handle keep(element);
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::Handle path = scene->getFirstSceneElementByType(qel::scene::trajectory::ScenePath::TypeName);
    if (!path)
        return refused(QStringLiteral("ScenePath not found!"));
    // The walk begins at the parent, so a group may itself be started, while a model or group at
    // any depth below another group is refused.
    for (SceneElement::Handle parent = element->getParentSceneElement(); parent; parent = parent->getParentSceneElement()) {
        if (parent->getTypeName() == SceneTrajectoryGroup::TypeName)
            return refused(QStringLiteral("The selected element is part of trajectory group '%1' - abort!").arg(parent->getName()));
    }
    // The question is asked only when the simple result still holds deltas; with zero deltas the
    // second operand is not evaluated and nobody is disturbed.
    if (!m_TrajectoryInfo->areDeltasZero() &&
        !startDespiteProperMotion(QStringLiteral("Trajectory"),
                                  QStringLiteral("The proper motion has not been reverted. Do you you really want to start trajectory?")))
        return refused(QStringLiteral("The proper motion has not been reverted."));
    if (element->getTypeName() == SceneTrajectoryGroup::TypeName && hasReferencePlaneChild(element))
        return refused(QStringLiteral("A referenceplane could not be a direct child of the moving element!"));
    // The setting counts as off when it is absent. When it is on, every trajectory group in the
    // scene is checked, not just the one being moved.
    if (qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("settings/allowpropermotion"), QStringLiteral("0")).toBool()) {
        for (const SceneElement::Handle &group : scene->getSceneElementsOfType(SceneTrajectoryGroup::TypeName)) {
            if (hasReferencePlaneChild(group.get()))
                return refused(QStringLiteral(
                    "A referenceplane could not be a direct child of a group while proper motion is actived in simple trajectory mode!"));
        }
    }
    // The line carries the points in the user's unit; the command scales them back.
    const double factor = scene->getMeasuring() / scene->getGlobalScalingFactor();
    const QString line = simpleScriptLine(*element, lambda, *path, factor);
    const SceneElement::HandleList children = path->getChilds();
    // Two points are the least that make a path. The check also guarantees that children.front()
    // below has an element to return.
    if (children.size() < 2)
        return refused(QStringLiteral("No path defined"));
    // Everything the command would refuse is refused before the element is moved and the
    // savepoint taken: a refused start leaves the scene and the history as they were.
    const QString refusal =
        qel::commands::trajectory::StartTrajectory::startRefusal(element->getName(), lambda, pathPoints(*path, factor));
    // An empty refusal means that the command accepts the name, lambda and the rounded points.
    if (!refusal.isEmpty())
        return refused(refusal);

    // Collision is switched off for the move and its earlier state comes back with popState. The
    // two calls must stay paired, so no return may be added between them.
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    collision->pushStateAndDisableCollision();
    enableActivateCollision();
    // These are the raw scene coordinates, without the factor used for the script line, because
    // the element is moved in scene units.
    const SceneElement::Matrix &first = children.front()->transformMatrix();
    element->transformStart(true);
    element->translate(first[12], first[13], first[14]);
    element->transformFinish(nullptr);
    collision->popState();
    // The savepoint follows the move, so it records the element standing at the path's first
    // point.
    createSavepoint("Trajectory");
    qel::main::Overseer::getInstance()->executeCommand(QStringLiteral("selectsceneelements"), 0, true);
    return line;
}

// The checks and the script line come first, then missing model matrices are filled in, and the
// savepoint and the run come last. Refusals are logged, except when the user answers No, which
// ends the start silently.
void TrajectoryHandler::startAdvancedTrajectory(double lambda)
{
    using qel::scene::trajectory::SceneTriangle;
    using qel::scene::trajectory::SceneTrianglePath;
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::Handle pathElement = scene->getFirstSceneElementByType(SceneTrianglePath::TypeName);
    // The cast of a null pointer gives null, so the one test below covers both a missing path and
    // an element of another class.
    auto *path = dynamic_cast<SceneTrianglePath *>(pathElement.get());
    if (!path) {
        QEL_LOG(qel::log::Warning, Category, "SceneTrianglePath not found!");
        return;
    }
    const SceneElement::Handle parent = path->getParentSceneElement();
    // What moves is the path's parent, whose name goes into the script line; hence it must be a
    // model or a trajectory group.
    if (!parent || (parent->getTypeName() != qel::scene::SceneVCGModel::TypeName &&
                    parent->getTypeName() != SceneTrajectoryGroup::TypeName)) {
        QEL_LOG(qel::log::Warning, Category, "Parent of SceneTrianglePath is not a model/group!");
        return;
    }
    if (!m_AdvancedTrajectoryInfo->areDeltasZero() &&
        !startDespiteProperMotion(QStringLiteral("Advanced Trajectory"),
                                  QStringLiteral("The proper motion has not been reverted. Do you you really want to start advanced trajectory?")))
        return;
    // Unlike in the simple start, this check does not depend on the proper motion setting.
    for (const SceneElement::Handle &group : scene->getSceneElementsOfType(SceneTrajectoryGroup::TypeName)) {
        if (hasReferencePlaneChild(group.get())) {
            QEL_LOG(qel::log::Warning, Category,
                    "A referenceplane could not be a direct child of a group in advanced trajectory!");
            return;
        }
    }
    const double f = scene->getMeasuring() / scene->getGlobalScalingFactor();
    QStringList coordinates;
    const SceneElement::HandleList triangles = path->findAllChildsOfType(SceneTriangle::TypeName, false);
    for (const SceneElement::Handle &child : triangles) {
        auto *triangle = dynamic_cast<SceneTriangle *>(child.get());
        if (!triangle) {
            QEL_LOG(qel::log::Warning, Category, "Invalid Child in SceneTrianglePath!");
            continue;
        }
        const SceneTriangle::Points points = triangle->getTransformedPoints();
        // Each column is one corner and the rows are its x, y and z, so a triangle gives nine
        // numbers and two triangles give eighteen.
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                coordinates << number(points(row, column) * f);
    }
    constexpr double Pi = 3.141592653589793;
    // The arg calls apply to the last literal alone, so a percent sign in the parent's name is not
    // taken for a placeholder. The apex angles are converted from degrees to radians: 90 becomes
    // 90 / 180 * Pi, about 1.5708.
    const QString line = QStringLiteral("starttriangletrajectory(") + qel::main::ScriptLine::quote(parent->getName()) +
                         QStringLiteral(",") + number(lambda) + QStringLiteral(",[") + coordinates.join(QLatin1Char(',')) +
                         QStringLiteral("],%1,%2,%3,%4)")
                             .arg(path->getRadiusOne(), 0, 'g', -1)
                             .arg(path->getRadiusTwo(), 0, 'g', -1)
                             .arg(path->getApexFrom() / 180.0 * Pi, 0, 'g', -1)
                             .arg(path->getApexTo() / 180.0 * Pi, 0, 'g', -1);
    if (triangles.size() < 2) {
        QEL_LOG(qel::log::Warning, Category, "No path defined");
        return;
    }

    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    // Both switches are remembered before they are turned off and are set back after the loop, so
    // the user's choice outlives the start.
    const bool automatic = collision->getCollisionActivation();
    const bool realTime = collision->getRealTimeActivation();
    collision->setCollisionActivation(false);
    collision->setRealtimeActivation(false);
    const SceneElement::HandleList models = scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName);
    // This covers every triangle in the scene, not just those below the path.
    for (const SceneElement::Handle &child : scene->getSceneElementsOfType(SceneTriangle::TypeName)) {
        auto *triangle = dynamic_cast<SceneTriangle *>(child.get());
        if (!triangle)
            continue;
        SceneTriangle::ElementMatrices matrices = triangle->getElementMatrices();
        // As many matrices as models is taken to mean that the triangle has an entry for each
        // model, and it is left as it is.
        if (matrices.size() == models.size())
            continue;
        // emplace keeps a matrix that is already recorded and adds the current transform for
        // models without one. With five models and three of them recorded, two entries are added.
        for (const SceneElement::Handle &model : models)
            matrices.emplace(model, model->transformMatrix());
        // The map was changed as a local copy, so it has to be written back to take effect.
        triangle->setElementMatrices(matrices);
    }
    collision->setCollisionActivation(automatic);
    collision->setRealtimeActivation(realTime);
    // The savepoint is taken after the matrices are completed and before the run, so it includes
    // them but nothing the run produces.
    createSavepoint("Advanced Trajectory");
    qel::main::Overseer::getInstance()->executeCommand(QStringLiteral("selectsceneelements"), 0, true);
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
}

} // namespace trajectory
} // namespace qel
