#include "ostrel/ModuleScene.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/history/SceneHistory.h"
#include "ostrel/history/SceneUndoObserver.h"
#include "ostrel/io/Importer.h"
#include "ostrel/commands/LoadModel.h"
#include "ostrel/gui/commands/DockCommand.h"
#include "ostrel/gui/commands/ViewScene.h"
#include "kernel/util/Logger.h"

#include <QObject>
#include <QUrl>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace.
static void initialiseSceneResources()
{
    Q_INIT_RESOURCE(ostrel);
}

static void cleanupSceneResources()
{
    Q_CLEANUP_RESOURCE(ostrel);
}

namespace qel {
namespace scene {

namespace {

const QString Category = QStringLiteral("Scene");

using Table = qel::main::Module::PositionTable;
using Position = qel::main::MenuAndToolbarPosition;

Table translatedTable(std::initializer_list<std::pair<const char *, int>> entries)
{
    Table table;
    for (const auto &entry : entries)
        table.insert(QObject::tr(entry.first), Position(entry.second));
    return table;
}

} // namespace

ModuleScene::ModuleSceneFactory *ModuleScene::ModuleSceneFactory::mp_Instance = nullptr;

ModuleScene::ModuleSceneFactory *ModuleScene::ModuleSceneFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleSceneFactory();
    return mp_Instance;
}

ModuleScene::ModuleSceneFactory::ModuleSceneFactory()
{
    initialiseSceneResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("Handles scene items"), Category,
                                                            QStringLiteral(":/ostrel/image/scenemodule.png"),
                                                            QUrl(), QUrl());
}

ModuleScene::ModuleSceneFactory::~ModuleSceneFactory()
{
    if (mp_Instance == this)
        mp_Instance = nullptr;
    cleanupSceneResources();
}

qel::main::Module *ModuleScene::ModuleSceneFactory::createModule()
{
    return new ModuleScene(mp_InformationObject);
}

ModuleScene::ModuleScene(qel::main::InformationObject *information) : Module(information)
{
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);

    using Flag = qel::main::CommandGUIDescriptor::GUIFlag;
    setGUIPositions(Flag::MainMenu, translatedTable({{"Scene", 2000}}));
    setGUIPositions(Flag::ToolBar,
                    translatedTable({{"Element", 100}, {"Scene", 200}, {"Selection Mode", 400}, {"Drawing", 500}}));
    // The settings commands of the scene file their entries under these names.
    setGUIPositions(Flag::SettingsMenu, translatedTable({{"Scene", 100}, {"Transformation", 90}, {"Project", 80}}));

    // The viewer, the global scene and the shared GL context are made here, on the
    // application thread, before any command thread asks for them.
    qel::gui::Viewer::getInstance();
    mp_SceneUndoObserver = new SceneUndoObserver();
    mp_SceneHistory = new SceneHistory([] { return _GlobalScene().get(); });
    qel::commands::scene::LoadModel::setSceneSource([] { return _GlobalScene(); });
    qel::commands::scene::LoadModel::setSceneWindowCounter(
        [] { return qel::gui::Viewer::getInstance()->getNumberOfSceneWindows(); });
    // Without a screen there is nothing to show a window on (and no GL to draw it with).
    // The window is opened by its command, so that a loaded model's window is the same as
    // one opened from the menu, and the load waits for it.
    qel::commands::scene::LoadModel::setSceneWindowOpener([] {
        if (qel::main::Overseer::isHeadless())
            return;
        QString error;
        if (!qel::main::Overseer::getInstance()->runScriptLineAndWait(
                QString::fromLatin1(qel::commands::scene::ViewScene::CommandName), &error))
            QEL_LOG(qel::log::Warning, "Scene", "%s", qPrintable(error));
    });
}

ModuleScene::~ModuleScene()
{
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
    qel::commands::scene::LoadModel::setSceneSource(nullptr);
    qel::commands::scene::LoadModel::setSceneWindowCounter(nullptr);
    qel::commands::scene::LoadModel::setSceneWindowOpener(nullptr);
    delete mp_SceneHistory;
    mp_SceneHistory = nullptr;
    delete mp_SceneUndoObserver;
    mp_SceneUndoObserver = nullptr;
    // The docks' panels hold the global scene: they go first.
    qel::commands::scene::DockCommand::releaseDocks();
    // The models go before the plug-ins that read them are unloaded.
    qel::gui::Viewer::releaseGlobalScene();
    delete qel::io::scene::Importer::getInstance();
}

void ModuleScene::doStartupActions(StatusCallback status)
{
    // An empty callback throws, as a status callback must always be given.
    status(QStringLiteral("Loading input plugins"));
    qel::io::scene::Importer::getInstance()->refreshPlugins();
}

} // namespace scene
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::scene::ModuleScene::ModuleSceneFactory::getInstance();
}

void recycleFactory()
{
    delete qel::scene::ModuleScene::ModuleSceneFactory::getInstance();
}

}
