/*
 * Keeps two kinds of trajectory data in the savepoint history, the paths and the results, and puts
 * them back when a savepoint is restored. Saving runs through callbacks held by the
 * HistoryHandler, restoring through an event whose set of types picks what comes back. Paths
 * travel as a TrajectoryPathBlock and are swapped into the global scene; results go through the
 * TrajectoryHandler's own save and load. The project events keep m_Loading, which decides whether
 * a change of trajectory groups clears the history. Constructor and destructor must stay in step,
 * since what they register points at this object.
 */
#include "menrith/history/TrajectoryHistory.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "marrable/ArchiveBlock.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/history/TrajectoryPathBlock.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QSet>


namespace qel {
namespace trajectory {

using qel::scene::Scene;
using qel::scene::SceneElement;

// Each name serves as the registered type, as the key of the block in the savepoint and as the
// entry looked for in a restore's set of types. Blocks stored under an earlier spelling would no
// longer be found after a change.
const char *const TrajectoryHistory::PathTypeName = "trajectorypath";
const char *const TrajectoryHistory::ResultTypeName = "trajectory";

namespace {

/// Replaces the scene's first path of pathType by a new one under the element named parent
/// holding items; no items or no such parent: the old path goes, none comes.
template <class Path>
void replacePath(Scene &scene, const QString &pathType, const QString &parentName, const SceneElement::HandleList &items)
{
    // The old path goes first, so the scene does not end up with two paths of one type, of which
    // this lookup would reach only the first.
    if (SceneElement::Handle old = scene.getFirstSceneElementByType(pathType))
        scene.removeElement(old);
    // An empty name is not looked up; it is what the block holds for a path that had no parent.
    const SceneElement::Handle parent = parentName.isEmpty() ? SceneElement::Handle() : scene.getSceneElement(parentName);
    if (items.empty() || !parent)
        return;
    auto *path = new Path(pathType);
    scene.addElement(path);
    parent->addChild(path, true);
    // Same order as for the path itself: each item joins the scene first and is hung under the
    // path second. The path already has its place under the parent by then.
    for (const SceneElement::Handle &item : items) {
        scene.addElement(item);
        path->addChild(item, true);
    }
}

} // namespace

// Registers both savepoint types and the five event listeners. The lambdas and the listeners keep
// this object's address, so it has to stay where it is until the destructor has run.
TrajectoryHistory::TrajectoryHistory()
{
    qel::history::HistoryHandler::getInstance()->registerType(
        QString::fromLatin1(PathTypeName),
        new qel::history::HistoryHandler::Callback([this](qel::history::Savepoint *s) { saveTrajectoryPath(s); }),
        QStringLiteral("Trajectory Path"), QIcon(QStringLiteral(":/menrith/image/trajectoryicon.png")));
    qel::history::HistoryHandler::getInstance()->registerType(
        QString::fromLatin1(ResultTypeName),
        new qel::history::HistoryHandler::Callback([this](qel::history::Savepoint *s) { saveTrajectory(s); }),
        QStringLiteral("Trajectory"), QIcon(QStringLiteral(":/menrith/image/trajectoryicon.png")));
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE, this, &TrajectoryHistory::restoreSavepoint);
    // Adding and removing share one listener, because either change leaves the savepoints with a
    // different set of groups than the scene has.
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_ADDED, this, &TrajectoryHistory::sceneElementChanged);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_REMOVED, this, &TrajectoryHistory::sceneElementChanged);
    events->registerEventFunction(qel::events::project::PROJECT_OPENED, this, &TrajectoryHistory::projectOpened);
    events->registerEventFunction(qel::events::project::PROJECT_LOADED, this, &TrajectoryHistory::projectLoaded);
}

// Takes back what the constructor registered: the listeners all at once by object, the two types
// by name. A registration left behind would call into a destroyed object.
TrajectoryHistory::~TrajectoryHistory()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    qel::history::HistoryHandler::getInstance()->unregisterType(QString::fromLatin1(PathTypeName));
    qel::history::HistoryHandler::getInstance()->unregisterType(QString::fromLatin1(ResultTypeName));
}

void TrajectoryHistory::saveTrajectoryPath(qel::history::Savepoint *savepoint)
{
    if (!savepoint || !qel::scene::GlobalScene::exists())
        return;
    const QByteArray block = TrajectoryPathBlock::write(*qel::scene::GlobalScene::get());
    // With no point and no triangle the savepoint gets no entry at all. Restoring it later then
    // leaves the scene's paths as they are.
    if (!block.isEmpty())
        savepoint->addData(QString::fromLatin1(PathTypeName), block);
}

// The event carries the wanted types as its data and the savepoint as its sender; both casts rely
// on that. A null set means every type, while a set holding just "trajectory" brings back the
// results and leaves the paths alone.
void TrajectoryHistory::restoreSavepoint(qel::main::Event *event)
{
    const auto *types = static_cast<const QSet<QString> *>(event->getData());
    const auto *savepoint = static_cast<const qel::history::Savepoint *>(event->getSender());
    if (!types || types->contains(QString::fromLatin1(PathTypeName)))
        restoreTrajectoryPath(savepoint);
    if (!types || types->contains(QString::fromLatin1(ResultTypeName)))
        restoreTrajectory(savepoint);
}

void TrajectoryHistory::saveTrajectory(qel::history::Savepoint *savepoint)
{
    TrajectoryHandler *controller = TrajectoryHandler::existingInstance();
    if (!savepoint || !controller)
        return;
    // One filled result is enough for a block; it then covers the state of both.
    if (controller->getTrajectoryInfo()->isEmpty() && controller->getAdvancedTrajectoryInfo()->isEmpty())
        return;
    const QByteArray block =
        qel::history::writeArchiveBlock(QStringLiteral("The trajectory results"), [controller](qel::io::VyrTarFile *a) { return controller->save(a); });
    if (!block.isEmpty())
        savepoint->addData(QString::fromLatin1(ResultTypeName), block);
}

void TrajectoryHistory::restoreTrajectory(const qel::history::Savepoint *savepoint)
{
    TrajectoryHandler *controller = TrajectoryHandler::existingInstance();
    if (!savepoint || !controller)
        return;
    QByteArray block = savepoint->getData(QString::fromLatin1(ResultTypeName));
    // A savepoint made while both results were empty has no such block, so restoring it keeps the
    // results that are open now.
    if (block.isEmpty())
        return;
    // A block that cannot be used changes nothing: the open results stay.
    const bool loaded =
        qel::history::readArchiveBlock(block, [controller](qel::io::VyrTarFile *a) { return controller->load(a); });
    if (!loaded)
        QEL_LOG(qel::log::Warning, "trajectoryhistory", "The trajectory results of the savepoint could not be restored");
}

void TrajectoryHistory::restoreTrajectoryPath(const qel::history::Savepoint *savepoint)
{
    if (!savepoint)
        return;
    const QByteArray block = savepoint->getData(QString::fromLatin1(PathTypeName));
    if (block.isEmpty())
        return;
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    TrajectoryPathBlock read;
    QString error;
    // A block that cannot be read changes nothing: the current paths stay.
    if (!TrajectoryPathBlock::read(block, scene.get(), read, &error)) {
        QEL_LOG(qel::log::Warning, "trajectoryhistory", "%s", qPrintable(error));
        return;
    }
    // Both paths are replaced, also when the block holds just one. A block with three points and
    // no triangles gives a new simple path and removes the triangle path, since an empty list
    // makes replacePath stop after the removal.
    replacePath<qel::scene::trajectory::ScenePath>(*scene, qel::scene::trajectory::ScenePath::TypeName, read.pathParent,
                                                   read.points);
    replacePath<qel::scene::trajectory::SceneTrianglePath>(*scene, qel::scene::trajectory::SceneTrianglePath::TypeName,
                                                           read.trianglePathParent, read.triangles);
    // One update after both swaps, once the scene's paths are complete again.
    scene->triggerUpdate();
}

// Reacts to trajectory groups alone. The paths, points and triangles that a restore removes and
// adds are of other types, so a restore does not clear the history it reads from.
void TrajectoryHistory::sceneElementChanged(qel::main::Event *event)
{
    auto *element = static_cast<const SceneElement *>(event->getData());
    // A project being loaded brings its groups and its savepoints together: keep them.
    if (m_Loading || !element || element->getTypeName() != qel::scene::trajectory::SceneTrajectoryGroup::TypeName)
        return;
    qel::history::HistoryHandler::getInstance()->clearSavepoints();
}

// Opens the span in which group changes keep the savepoints; projectLoaded closes it. As long as
// PROJECT_LOADED has not come, no group change clears the history.
void TrajectoryHistory::projectOpened(qel::main::Event *)
{
    m_Loading = true;
}

void TrajectoryHistory::projectLoaded(qel::main::Event *)
{
    m_Loading = false;
}

} // namespace trajectory
} // namespace qel
