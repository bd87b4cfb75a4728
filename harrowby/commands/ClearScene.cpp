#include "harrowby/commands/ClearScene.h"
#include "harrowby/commands/UnsavedWork.h"
#include "ostrel/commands/StructureRefusal.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/Load.h"
#include "harrowby/commands/Save.h"
#include "harrowby/gui/ProjectQuestions.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/UnsavedEditors.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/script/LineTurns.h"
#include "kernel/util/Logger.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QObject>

namespace qel {
namespace commands {
namespace project {

const QString ClearScene::CommandName = QStringLiteral("clearscene");
bool ClearScene::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ClearScene::create);

qel::main::Command *ClearScene::create()
{
    return new ClearScene(true);
}

ClearScene::ClearScene(bool withGUI)
    : Command(new qel::main::CommandDescriptor(QObject::tr("Clears the scene"), CommandName))
{
    m_CommandExecution = InApplicationThread;
    addParameterSet(qel::main::ParameterSet(0));
    if (!withGUI)
        return;
    auto *descriptor = new qel::main::CommandGUIDescriptor(
        qel::main::CommandGUIDescriptor::MainMenu, QObject::tr("Project"), 0, CommandName, QObject::tr("New project"),
        QIcon(QStringLiteral(":/harrowby/image/filenew.png")));
    descriptor->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    descriptor->setGUIOpenFunction([this, descriptor] { askForSave(nullptr, descriptor); });
    addCommandGUIDescriptor(descriptor);
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &ClearScene::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this, &ClearScene::structureLockChanged);
}

ClearScene::~ClearScene()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void ClearScene::execute()
{
    const auto structureChange = qel::commands::scene::claimStructureChange("Project", CommandName);
    Load::clearScene();
    qel::main::EventManager::getInstance()->fireEvent(qel::project::projectevents::PROJECT_NEW);
    qel::gui::Viewer::getInstance()->cleanUpWindows();
    qel::project::ProjectSettings::getInstance()->reset();
    // The documents and collision results went with the scene: nothing is left unsaved.
    markProjectSaved();
}

bool ClearScene::confirmClearing()
{
    // Open editors first: saving one of them changes the project.
    if (!qel::main::UnsavedEditors::settle())
        return false;
    if (!hasUnsavedWork())
        return true;
    using qel::gui::project::ProjectQuestions;
    const QMessageBox::StandardButton answer =
        ProjectQuestions::ask(QObject::tr("New project"), QObject::tr("Save current scene prior cleaning?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
                              QMessageBox::Discard);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // The scene is given up only once it is safely on disk: in the project's own file, or
    // one chosen in the file dialog when it has none, as Load project and Exit save it.
    QString error;
    bool saved = false;
    {
        // What a failed save logs on the way stays in the log: the failure is told once,
        // below (and in a box by the save itself).
        qel::main::ConsoleHold logOnly;
        saved = Save::saveBeforeGivingUp(QObject::tr("New project"), &error);
        if (!saved)
            logOnly.drop();
    }
    if (!saved && !error.isEmpty())
        QEL_LOG(qel::log::Warning, "Project", "The scene was not cleared: saving it failed (%s)", qPrintable(error));
    return saved;
}

void ClearScene::askForSave(QAction *, qel::main::CommandGUIDescriptor *)
{
    // Asked and cleared between two script lines, never under one that is loading into the
    // scene or opening its window.
    qel::main::runProjectEntry([] {
        if (!confirmClearing())
            return;
        QString error;
        if (!qel::main::Overseer::getInstance()->runScriptLineAndWait(CommandName, &error))
            qel::main::ConsoleLogSink::showError(error);
    });
}

void ClearScene::structureLockChanged(qel::main::Event *event)
{
    if (const auto *locked = static_cast<const bool *>(event->getData()))
        disableCommand(*locked);
}

} // namespace project
} // namespace commands
} // namespace qel
