#include "harrowby/commands/Load.h"
#include "harrowby/commands/UnsavedWork.h"
#include "ostrel/commands/LoadModel.h"
#include "ostrel/commands/StructureRefusal.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/commands/CommandParameters.h"
#include "harrowby/commands/Save.h"
#include "harrowby/gui/ProjectQuestions.h"
#include "kernel/main/app/UnsavedEditors.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeReader.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/script/LineTurns.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/gui/VyrProgressDialog.h"
#include "kernel/util/io/VyrTarFile.h"
#include "ostrel/gui/SceneWindow.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QIcon>
#include <QSettings>
#include <QXmlStreamReader>

#include <exception>

namespace qel {
namespace commands {
namespace project {

namespace projectevents = qel::project::projectevents;
using qel::scene::Scene;

namespace {

constexpr const char *LogCategory = "Project";

/// Fires "PROJECT_LOADED" and "SETTINGS_CHANGED" and marks the scene unchanged when it
/// goes out of scope, however the load ends, so that every listener attached again.
class LoadedAnnouncement
{
public:
    explicit LoadedAnnouncement(const QString &fileName) : m_FileName(fileName) {}
    ~LoadedAnnouncement()
    {
        auto *events = qel::main::EventManager::getInstance();
        events->fireEvent(projectevents::PROJECT_LOADED, &m_FileName);
        events->fireEvent(qel::events::global::SETTINGS_CHANGED);
        markProjectSaved();
    }
    LoadedAnnouncement(const LoadedAnnouncement &) = delete;
    LoadedAnnouncement &operator=(const LoadedAnnouncement &) = delete;

private:
    QString m_FileName;
};

} // namespace

const QString Load::CommandName = QStringLiteral("loadproject");
bool Load::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&Load::create);

qel::main::Command *Load::create()
{
    return new Load();
}

Load::Load() : Command(new qel::main::CommandDescriptor(QStringLiteral("Loads a project"), CommandName))
{
    m_CommandExecution = 3;
    m_Abortable = true;
    qel::main::ParameterSet named(1);
    named.addParameter(new qel::main::Parameter<QString>(QStringLiteral("Filename"),
                                                         QStringLiteral("Filename of project to load")));
    addParameterSet(named);
    const QIcon icon(QStringLiteral(":/harrowby/image/project_open.png"));
    auto *menu = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Project"), 10,
                                                     CommandName, tr("Load project"), icon);
    menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    menu->setGUIOpenFunction([this, menu] { showGUIWindow(nullptr, menu); });
    addCommandGUIDescriptor(menu);
    auto *quick = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::QuickAccess, QString(), 10,
                                                      CommandName, tr("Load project"), icon);
    quick->setGUIOpenFunction([this, quick] { showGUIWindow(nullptr, quick); });
    addCommandGUIDescriptor(quick);

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &Load::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this, &Load::structureLockChanged);
}

Load::~Load()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void Load::abort()
{
    Command::abort();
    m_Cancel = true;
}

void Load::execute()
{
    const auto structureChange = qel::commands::scene::claimStructureChange("Project", CommandName);
    m_Cancel = false;
    if (getSelectedParameterSetId() != 1) {
        toConsole(tr("wrong ParameterSet"));
        QEL_THROW(QStringLiteral("wrong ParameterSet"));
    }
    QString fileName;
    if (!qel::main::CommandParameters(*this).read(QStringLiteral("Filename"), fileName) || fileName.isEmpty()) {
        toConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    load(fileName);
}

bool Load::confirmReplacingScene(QString *error)
{
    // Open editors first: saving one of them changes the project.
    if (!qel::main::UnsavedEditors::settle())
        return false;
    if (!hasUnsavedWork())
        return true;
    using qel::gui::project::ProjectQuestions;
    // Without a screen the script or peer that asked for the project gets it.
    const QMessageBox::StandardButton answer =
        ProjectQuestions::ask(tr("Load project"), tr("Clean current scene and continue loading?"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Save, QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // The open scene is given up only once it is safely on disk. A failed save is told once:
    // it is the reason this command fails.
    if (!Save::saveBeforeGivingUp(tr("Load project"), error)) {
        if (!error->isEmpty())
            *error = tr("The project was not saved: %1").arg(*error);
        return false;
    }
    return true;
}

void Load::clearScene()
{
    qel::util::WorkerDelegate::invokeSync([] {
        const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
        scene->setScaleMode(Scene::SCALE_LARGEST);
        scene->cleanScene();
    });
}

void Load::load(const QString &fileName)
{
    QString error;
    if (!confirmReplacingScene(&error)) {
        if (!error.isEmpty())
            QEL_THROW(error);
        return; // cancelled: the scene stays as it was
    }

    // Everything is checked before the open scene is touched. The failure is told once:
    // by the command processor, or by the caller waiting for this command.
    const auto refuse = [&fileName](const QString &why) {
        QEL_THROW(QStringLiteral("Couldn't load the project '%1': %2").arg(fileName, why));
    };
    if (!QFileInfo::exists(fileName))
        refuse(QStringLiteral("File %1 does not exists").arg(fileName));
    qel::project::ProjectFileReader file;
    bool opened = false;
    {
        // What the archive layers log on the way is in the reader's error text already.
        qel::log::FirstProblemCapture said;
        opened = file.open(fileName);
    }
    if (!opened)
        refuse(file.errorString());
    qel::io::VyrTarFile *archive = file.archive();
    qel::project::SceneTreeReader reader;
    if (!reader.check(archive, &error))
        refuse(error);

    auto *events = qel::main::EventManager::getInstance();
    events->fireEvent(projectevents::PROJECT_NEW);
    qel::main::UnreadProjectParts &unread = qel::main::UnreadProjectParts::instance();
    unread.clear();
    // What a module cannot read stays in this file, which the record keeps open for the
    // next save; it lets go of it when nothing was left out.
    unread.setSource(fileName, file.handle());
    const auto releaseUnusedSource = qScopeGuard([&unread] {
        if (unread.isEmpty())
            unread.clear();
    });
    clearScene();

    qel::util::VyrProgressDialog progressDialog(tr("Loading ..."), false);
    const auto progress = [&](int value, const QString &text) {
        updateProcessed(value);
        updateText(text);
        progressDialog.setLabelText(text);
        progressDialog.setValue(value);
    };

    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    {
        qel::main::Event opened(projectevents::PROJECT_OPENED, archive, nullptr, false);
        opened.enableWait();
        events->fireEvent(opened);
        opened.wait();
    }
    LoadedAnnouncement announcement(fileName);
    try {
        qel::project::ProjectSettings *settings = qel::project::ProjectSettings::getInstance();
        settings->reset();
        const auto &values = reader.settings();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings->setValue(it.key(), it.value());

        scene->setScaleMode(reader.scaleMode() == 0 ? Scene::SCALE_SMALLEST : Scene::SCALE_LARGEST);
        // The project's windows replace the open ones; each reads its own camera.
        const auto windows = [](QXmlStreamReader &xml) {
            qel::gui::Viewer *viewer = qel::gui::Viewer::getInstance();
            viewer->cleanUpWindows();
            while (xml.readNextStartElement()) {
                qel::gui::SceneWindow *window =
                    xml.name() == QLatin1String("window") ? viewer->createSceneWindow() : nullptr;
                if (!window) {
                    xml.skipCurrentElement();
                    continue;
                }
                qel::util::WorkerDelegate::invokeSync([&xml, window] { window->loadFrom(&xml); });
            }
        };
        if (!reader.load(archive, scene.get(), m_Cancel, progress, windows)) {
            QEL_LOG(qel::log::Notice, LogCategory, "Project loading aborted");
            return;
        }
        progress(60, tr("Replacing scene and uploading to graphics"));
        const qel::util::VyrPointer<qel::scene::SceneElement> root = reader.root();
        if (root)
            qel::util::WorkerDelegate::invokeSync([&] { scene->setRootNode(root); });
        {
            Scene::PointList points(reader.points().begin(), reader.points().end());
            scene->replaceSelectedPoints(points);
        }
        progress(70, tr("Loading additional data"));
        qel::main::Event loading(projectevents::PROJECT_LOADING, archive, root.get(), false);
        loading.enableWait();
        events->fireEvent(loading);
        loading.wait();
        progress(100, QString());
        // What the user sees in the scene tree: the scene's root, its selection node and
        // internal helpers are not counted.
        int models = 0;
        int elements = 0;
        for (const Scene::Handle &element : scene->getElementList()) {
            if (!element || element == scene->getRootNode() || element == scene->getSelectionNode()
                || element->isInternal())
                continue;
            ++elements;
            if (element->getTypeName() == QLatin1String("SceneVCGModel"))
                ++models;
        }
        QString line = tr("Project %1 loaded: %2 model(s), %3 element(s) in all").arg(fileName).arg(models).arg(elements);
        const QStringList leftOut = unread.parts();
        if (!leftOut.isEmpty())
            line += tr("; left out, since they could not be read (see the log): %1").arg(leftOut.join(QStringLiteral(", ")));
        unread.keepEntriesOfNoModule(archive, qel::project::entriesReadByModules());
        const QStringList lost = unread.lost();
        if (!lost.isEmpty())
            line += tr("; not kept for the next save: %1").arg(lost.join(QStringLiteral(", ")));
        toConsole(line);
        // Elements the document names twice: the user learns which one was not loaded.
        for (const QString &skipped : reader.leftOut())
            toConsole(skipped);
        // A project saved without a screen brings no window along: its models are shown
        // in a new one, as a loaded model is.
        if (models > 0)
            qel::commands::scene::LoadModel::openSceneWindowIfNone();
    } catch (const qel::Exception &e) {
        // A reader that failed after the check: the half-built content is dropped.
        reader.clear();
        clearScene();
        refuse(e.getMessage());
    } catch (const std::exception &e) {
        reader.clear();
        clearScene();
        refuse(QString::fromLocal8Bit(e.what()));
    }
}

void Load::showGUIWindow(QAction *, qel::main::CommandGUIDescriptor *)
{
    const QString start =
        qelSettings()->value(QStringLiteral("settings/projectdirectory"), qel::main::Overseer::getInstance()->homeDirPath())
            .toString();
    QString directory;
    const QString fileName = qel::gui::project::ProjectQuestions::openFileName(start, &directory);
    if (fileName.isEmpty())
        return;
    if (QFileInfo::exists(fileName))
        qelSettings()->setValue(QStringLiteral("settings/projectdirectory"), directory);
    loadFromMenu(fileName);
}

void Load::loadFromMenu(const QString &fileName)
{
    // Loaded between two script lines, never under one that is loading into the scene or
    // opening its window.
    const QString line = qel::main::ScriptLine::join(CommandName, {qel::main::ScriptLine::quote(fileName)});
    qel::main::runProjectEntry([line] {
        QString error;
        if (!qel::main::Overseer::getInstance()->runScriptLineAndWait(line, &error))
            qel::main::ConsoleLogSink::showError(error);
    });
}

void Load::structureLockChanged(qel::main::Event *event)
{
    if (const auto *locked = static_cast<const bool *>(event->getData()))
        disableCommand(*locked);
}

} // namespace project
} // namespace commands
} // namespace qel
