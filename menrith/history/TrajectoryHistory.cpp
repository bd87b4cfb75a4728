#include "menrith/history/TrajectoryHistory.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/history/TrajectoryPathBlock.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QSet>

namespace qel {
namespace trajectory {

using qel::scene::Scene;
using qel::scene::SceneElement;

const char *const TrajectoryHistory::PathTypeName = "trajectorypath";

namespace {

/// Replaces the scene's first path of pathType by a new one under the element named parent
/// holding items; no items or no such parent: the old path goes, none comes.
template <class Path>
void replacePath(Scene &scene, const QString &pathType, const QString &parentName, const SceneElement::HandleList &items)
{
    if (SceneElement::Handle old = scene.getFirstSceneElementByType(pathType))
        scene.removeElement(old);
    const SceneElement::Handle parent = parentName.isEmpty() ? SceneElement::Handle() : scene.getSceneElement(parentName);
    if (items.empty() || !parent)
        return;
    auto *path = new Path(pathType);
    scene.addElement(path);
    parent->addChild(path, true);
    for (const SceneElement::Handle &item : items) {
        scene.addElement(item);
        path->addChild(item, true);
    }
}

} // namespace

TrajectoryHistory::TrajectoryHistory()
{
    qel::history::HistoryHandler::getInstance()->registerType(
        QString::fromLatin1(PathTypeName),
        new qel::history::HistoryHandler::Callback([this](qel::history::Savepoint *s) { saveTrajectoryPath(s); }),
        QStringLiteral("Trajectory Path"), QIcon(QStringLiteral(":/menrith/image/trajectoryicon.png")));
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE, this, &TrajectoryHistory::restoreSavepoint);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_ADDED, this, &TrajectoryHistory::sceneElementChanged);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_REMOVED, this, &TrajectoryHistory::sceneElementChanged);
    events->registerEventFunction(qel::events::project::PROJECT_OPENED, this, &TrajectoryHistory::projectOpened);
    events->registerEventFunction(qel::events::project::PROJECT_LOADED, this, &TrajectoryHistory::projectLoaded);
}

TrajectoryHistory::~TrajectoryHistory()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    qel::history::HistoryHandler::getInstance()->unregisterType(QString::fromLatin1(PathTypeName));
}

void TrajectoryHistory::saveTrajectoryPath(qel::history::Savepoint *savepoint)
{
    if (!savepoint || !qel::scene::GlobalScene::exists())
        return;
    const QByteArray block = TrajectoryPathBlock::write(*qel::scene::GlobalScene::get());
    if (!block.isEmpty())
        savepoint->addData(QString::fromLatin1(PathTypeName), block);
}

void TrajectoryHistory::restoreSavepoint(qel::main::Event *event)
{
    const auto *types = static_cast<const QSet<QString> *>(event->getData());
    if (types && !types->contains(QString::fromLatin1(PathTypeName)))
        return;
    restoreTrajectoryPath(static_cast<const qel::history::Savepoint *>(event->getSender()));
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
    replacePath<qel::scene::trajectory::ScenePath>(*scene, qel::scene::trajectory::ScenePath::TypeName, read.pathParent,
                                                   read.points);
    replacePath<qel::scene::trajectory::SceneTrianglePath>(*scene, qel::scene::trajectory::SceneTrianglePath::TypeName,
                                                           read.trianglePathParent, read.triangles);
    scene->triggerUpdate();
}

void TrajectoryHistory::sceneElementChanged(qel::main::Event *event)
{
    auto *element = static_cast<const SceneElement *>(event->getData());
    // A project being loaded brings its groups and its savepoints together: keep them.
    if (m_Loading || !element || element->getTypeName() != qel::scene::trajectory::SceneTrajectoryGroup::TypeName)
        return;
    qel::history::HistoryHandler::getInstance()->clearSavepoints();
}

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
