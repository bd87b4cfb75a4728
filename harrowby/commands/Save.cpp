/*
 * Writes the scene, the modules' data and the settings into a project archive, and keeps track of
 * which file is the current project. A run goes from execute() through saveInternal(), which turns
 * exceptions into an error text, to writeProject(), which fills a staged file and commits it at
 * the end. The file's name lives in one record shared by all instances; loading, starting a new
 * project and saving under a given name change it, and the menu's save entry follows it. Menu
 * entries start a run through a script line, while quitting and loading save directly through
 * saveBeforeGivingUp().
 */
#include "harrowby/commands/Save.h"
#include "harrowby/commands/UnsavedWork.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/commands/CommandParameters.h"
#include "harrowby/gui/ProjectQuestions.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeWriter.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/app/UnsavedEditors.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/VyrProgressDialog.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/SceneWindow.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QXmlStreamWriter>

#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace qel {
namespace commands {
namespace project {

using qel::project::ProjectSettings;
namespace projectevents = qel::project::projectevents;

namespace {

constexpr const char *LogCategory = "Project";

/// The current project's file. Every instance of the command shares it: the one behind
/// the menu and the ones the command processor makes for each run.
struct CurrentFile
{
    // Guards both fields below. It is not recursive, so a function holding it must not call
    // another one that takes it.
    std::mutex mutex;
    // True exactly when name is not empty; rememberFileName() sets the two together.
    bool known = false;
    QString name;
};

// A local static is built on the first call, and by the language only once even when threads race
// for it.
CurrentFile &currentFile()
{
    static CurrentFile file;
    return file;
}

int compressionLevel()
{
    // Level 9 applies until the user has stored another one.
    return qelSettings()->value(QStringLiteral("settings/compressionrate"), 9).toInt();
}

} // namespace

const QString Save::CommandName = QStringLiteral("saveproject");
bool Save::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&Save::create);

qel::main::Command *Save::create()
{
    return new Save();
}

Save::Save()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Saves the current project"), CommandName))
{
    m_CommandExecution = 3;
    m_Abortable = true;
    // Set 0 saves to the remembered file or asks for one, set 1 names the file. Set 999 exists
    // only in instances made by the other constructor.
    addParameterSet(qel::main::ParameterSet(0));
    qel::main::ParameterSet named(1);
    named.addParameter(new qel::main::Parameter<QString>(QStringLiteral("Filename"),
                                                         QStringLiteral("Filename to save project")));
    addParameterSet(named);

    mp_SaveDescriptor = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Project"), 20,
                                                            CommandName, tr("Save project"),
                                                            QIcon(QStringLiteral(":/harrowby/image/filesave.png")));
    mp_SaveDescriptor->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    mp_SaveDescriptor->useOnly(0);
    // The bare command name carries no argument, so the run works on set 0.
    mp_SaveDescriptor->setGUIOpenFunction([] { runFromMenu(CommandName); });
    addCommandGUIDescriptor(mp_SaveDescriptor);
    // There is no file to save to yet; rememberFileName() enables the entry once there is one.
    mp_SaveDescriptor->enableQAction(false);

    auto *saveAs = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Project"), 30,
                                                       CommandName, tr("Save project as"),
                                                       QIcon(QStringLiteral(":/harrowby/image/filesaveas.png")));
    saveAs->setGUIOpenFunction([this, saveAs] { showGUIWindow(nullptr, saveAs); });
    addCommandGUIDescriptor(saveAs);

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(projectevents::PROJECT_LOADED, this, &Save::projectLoaded);
    events->registerEventFunction(projectevents::PROJECT_NEW, this, &Save::projectNew);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &Save::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this, &Save::structureLockChanged);
    // The slot has to run before the signal returns: it may call ignore() on the close event,
    // which is of use only while the sender still waits for the verdict.
    connect(qel::main::Overseer::getInstance(), &qel::main::Overseer::mainWindowClosed, this, &Save::saveProjectOnQuit,
            Qt::DirectConnection);
    // A run's instance, made while a project is open, leaves its name in the title.
    if (!fileNameKnown())
        qel::main::Overseer::getInstance()->setProjectName(QString());
}

// Makes an instance for a direct save by other code. It has no menu entries and listens to no
// events, so it neither reacts to a project change nor shows up in the menus.
Save::Save(const QString &fileName, bool includeAdditionalData)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Saves the current project"), CommandName))
{
    m_CommandExecution = 3;
    qel::main::ParameterSet direct(999);
    auto *name = new qel::main::Parameter<QString>(QStringLiteral("filename"), QStringLiteral("noDesc"));
    name->setNativeValue(new QString(fileName));
    auto *include = new qel::main::Parameter<bool>(QStringLiteral("includeAdditionData"), QStringLiteral("noDesc"));
    include->setNativeValue(new bool(includeAdditionalData));
    direct.addParameter(name);
    direct.addParameter(include);
    addParameterSet(direct);
    // Selecting the set here leads execute() to the case that reads both values and announces
    // nothing.
    selectParameterSet(999);
}

Save::~Save()
{
    // The event manager holds functions bound to this object, which must not be called once it is
    // gone.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void Save::abort()
{
    Command::abort();
    // The writing code watches m_Cancel and not the base class's state, so both have to be set.
    m_Cancel = true;
}

// Called by the progress dialog's cancel button. It stops the writing through the same flag as
// abort(), without marking the command itself as aborted.
void Save::canceled()
{
    m_Cancel = true;
}

void Save::execute()
{
    // A cancel left over from an earlier run of this instance would otherwise stop the new save.
    m_Cancel = false;
    QString fileName;
    bool include = true;
    bool rememberOnSuccess = false;
    const qel::main::CommandParameters parameters(*this);
    switch (parameters.setId()) {
    case 0:
        if (fileNameKnown()) {
            fileName = rememberedFileName();
        } else {
            getFileName(&fileName);
            // The user closed the file dialog without a choice: nothing is saved, and that is no
            // error.
            if (fileName.isEmpty())
                return;
        }
        break;
    case 1:
        if (!parameters.read(QStringLiteral("Filename"), fileName) || fileName.isEmpty()) {
            QEL_LOG(qel::log::Warning, LogCategory, "Parameter failure");
            QEL_THROW(QStringLiteral("Parameter failure"));
        }
        // The name becomes the project's only once the project is saved under it: a
        // failed or cancelled save leaves the project's file as it was.
        rememberOnSuccess = true;
        break;
    case 999:
        // The one case in which the caller decides whether the modules' data are saved along; the
        // others keep the default of true.
        if (!parameters.read(QStringLiteral("filename"), fileName)
            || !parameters.read(QStringLiteral("includeAdditionData"), include)) {
            QEL_LOG(qel::log::Warning, LogCategory, "Parameter failure");
            QEL_THROW(QStringLiteral("Parameter failure"));
        }
        break;
    default:
        QEL_LOG(qel::log::Warning, LogCategory, "wrong ParameterSet");
        QEL_THROW(QStringLiteral("wrong ParameterSet"));
    }

    QString error;
    // The reason goes to the console for the user and into the exception for whoever started the
    // command.
    if (!saveInternal(fileName, include, &error)) {
        toConsole(tr("The project was not saved: %1").arg(error));
        QEL_THROW(error);
    }
    // This has to come before announceSaved(), which takes the title from the remembered name.
    // After saving "old" as "new", the other order would still show "old".
    if (rememberOnSuccess)
        rememberFileName(fileName);
    // A save through set 999 fires no event and leaves the scene marked as changed; telling others
    // is up to its caller.
    if (getSelectedParameterSetId() != 999)
        announceSaved(fileName);
}

bool Save::fileNameKnown()
{
    CurrentFile &file = currentFile();
    std::lock_guard<std::mutex> lock(file.mutex);
    return file.known;
}

QString Save::rememberedFileName()
{
    CurrentFile &file = currentFile();
    std::lock_guard<std::mutex> lock(file.mutex);
    return file.name;
}

void Save::rememberFileName(const QString &fileName)
{
    {
        CurrentFile &file = currentFile();
        std::lock_guard<std::mutex> lock(file.mutex);
        // An empty name stands for a project without a file.
        file.known = !fileName.isEmpty();
        file.name = fileName;
    }
    // Called after the lock is released, since it goes through the command registry to the menu
    // and needs nothing the lock protects.
    enableSaveAction(!fileName.isEmpty());
}

void Save::announceSaved(const QString &fileName)
{
    // What is on disk now is the project: nothing left unsaved.
    markProjectSaved();
    const QString remembered = rememberedFileName();
    // The project's own file gives the title; the file just written is used only when no name is
    // remembered.
    setProjectName(remembered.isEmpty() ? fileName : remembered);
    QString saved = fileName;
    qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_SAVED, &saved);
}


bool Save::saveInternal(const QString &fileName, bool includeAdditionalData, QString *error)
{
    QString reason;
    // Callers may pass null. The text then goes into a local string, so the code below can write
    // through the pointer unchecked.
    if (!error)
        error = &reason;
    // Whatever goes wrong, the save fails with its reason and the old file stays: the
    // staged file of a writer that unwinds is dropped unread.
    try {
        // The handlers go from special to general: bad_alloc is a std::exception, so its own
        // message needs the earlier place. The last one catches whatever has neither type.
        return writeProject(fileName, includeAdditionalData, error);
    } catch (const qel::Exception &e) {
        *error = QStringLiteral("Couldn't save '%1': %2").arg(fileName, e.getMessage());
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Couldn't save '%1': not enough memory").arg(fileName);
    } catch (const std::exception &e) {
        *error = QStringLiteral("Couldn't save '%1': %2").arg(fileName, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        *error = QStringLiteral("Couldn't save '%1': an unexpected failure").arg(fileName);
    }
    // Reached only after an exception. Where writeProject() returns false, it has set the text
    // itself.
    QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
    return false;
}

bool Save::writeProject(const QString &fileName, bool includeAdditionalData, QString *error)
{
    // Names left by an earlier save that failed must not be forgotten on the strength of this one.
    m_Replaced.clear();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The modules write what they keep of the elements (the collision steps of each model,
    // say) from the first entry to the last: no element is added or removed meanwhile (a
    // change claimed on a command thread waits for the save), and a computation that
    // produces those steps neither runs (the save waits for it) nor begins meanwhile.
    const qel::scene::structureholders::ReadHold read(scene, qel::scene::structureholders::Reader::Save,
                                                      includeAdditionalData);

    // Declared after the hold, so it is destroyed first: the scene stays held until the writer has
    // cleaned up.
    qel::project::ProjectFileWriter file;
    if (!file.open(fileName, compressionLevel())) {
        *error = QStringLiteral("Couldn't open file '%1' for writing: %2").arg(fileName, file.errorString());
        QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
        return false;
    }
    qel::io::VyrTarFile *archive = file.archive();
    qel::util::VyrProgressDialog progressDialog(tr("Saving ..."), true);
    // The slot only sets a flag, so it runs at once in the thread that emits the signal. A queued
    // call could wait until this function had finished.
    connect(&progressDialog, &qel::util::VyrProgressDialog::canceled, this, &Save::canceled, Qt::DirectConnection);
    const auto progress = [&](int value, const QString &text) {
        updateProcessed(value);
        updateText(text);
        progressDialog.setLabelText(text);
        progressDialog.setValue(value);
    };

    QByteArray sceneTree;
    QString treeError;
    // Every open window, each as "window" with the id 0, describes itself (its camera).
    const auto windows = [](QXmlStreamWriter &writer) {
        // Windows are read on the application thread. The writer can be captured by reference
        // because invokeSync() returns only when the lambda is done.
        qel::util::WorkerDelegate::invokeSync([&writer] {
            for (qel::gui::SceneWindow *window : *qel::gui::Viewer::getInstance()->getSceneWindows()) {
                writer.writeStartElement(QStringLiteral("window"));
                writer.writeAttribute(QStringLiteral("id"), QStringLiteral("0"));
                window->saveTo(&writer);
                writer.writeEndElement();
            }
        });
    };
    // Entries go into the archive during this call, while the tree's XML is collected in sceneTree
    // and added below. It takes m_Cancel along, so a cancel ends it with Aborted.
    const auto written =
        qel::project::SceneTreeWriter::write(*scene, archive, m_Cancel, sceneTree, &treeError, progress, windows);
    if (written == qel::project::SceneTreeWriter::Result::Aborted) {
        // The user asked for this end, so unlike the failure below it is not logged here.
        file.cancel();
        *error = tr("Saving to %1 aborted").arg(fileName);
        return false;
    }
    if (written == qel::project::SceneTreeWriter::Result::Failed) {
        file.cancel();
        *error = QStringLiteral("Couldn't save '%1': %2").arg(fileName, treeError);
        QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
        return false;
    }
    if (!archive->addData(sceneTree, QStringLiteral("scenetree.xml")) || !saveQelInfos(archive)) {
        *error = QStringLiteral("Couldn't write '%1': %2").arg(fileName, archive->errorString());
        // The archive's reason has been copied into the error text before the staged file is given
        // up.
        file.cancel();
        return false;
    }

    // Without additional data neither the modules nor the parts kept from loading are touched, and
    // m_Replaced stays empty.
    if (includeAdditionalData) {
        updateText(tr("Saving additional data"));
        updateProcessed(50);
        qel::main::Event saving(projectevents::PROJECT_SAVING, archive, nullptr, false);
        // Listeners may finish their part after fireEvent() has returned. Until wait() comes back
        // they may still be writing to the archive, so nothing else may use it before.
        saving.enableWait();
        qel::main::EventManager::getInstance()->fireEvent(saving);
        saving.wait();
        // A module that could not write its part left the archive incomplete with the
        // reason: the save fails here, before anything is asked about the kept parts.
        if (archive->isIncomplete()) {
            *error = QStringLiteral("Couldn't save '%1': %2").arg(fileName, archive->errorString());
            file.cancel();
            QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
            return false;
        }
        // This has to follow the modules: the plan compares the unread parts with the names
        // already in the archive, and their entries must be among them.
        if (!keepUnreadParts(archive, fileName, error)) {
            file.cancel();
            QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
            return false;
        }
    }

    updateText(tr("Saving project settings"));
    updateProcessed(90);
    if (!ProjectSettings::getInstance()->saveTo(archive)) {
        *error = QStringLiteral("Couldn't write the project settings to '%1': %2").arg(fileName, archive->errorString());
        file.cancel();
        return false;
    }
    // An entry a module could not complete leaves the archive unfinished, so the commit
    // fails and the previous file stays.
    if (m_Cancel) {
        // The last point at which a cancel counts; once the commit below has begun, the flag is
        // not looked at again.
        file.cancel();
        *error = tr("Saving to %1 aborted").arg(fileName);
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("Couldn't write '%1': %2").arg(fileName, file.errorString());
        QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(*error));
        return false;
    }
    updateProcessed(100);
    // The user let this save replace them: they are gone from the project now.
    qel::main::UnreadProjectParts::instance().forget(m_Replaced);
    // The list has served its purpose; forgetting comes only after the commit, so a failed save
    // leaves the record complete for the next try.
    m_Replaced.clear();
    return true;
}

// Deals with parts of the loaded file that no module could read. Those this save would overwrite
// and those it cannot carry over each need the user's consent; the rest are copied from the loaded
// file. False comes with a reason, and the caller then drops the whole save.
bool Save::keepUnreadParts(qel::io::VyrTarFile *archive, const QString &fileName, QString *error)
{
    const qel::main::UnreadProjectParts::SavePlan plan =
        qel::main::UnreadProjectParts::instance().plan(archive->fileNames());
    // The usual case: everything was read at the load, or there was none.
    if (plan.isEmpty())
        return true;
    using qel::gui::project::ProjectQuestions;
    // Without anybody to answer, nothing that was not read is ever overwritten or dropped.
    if (!plan.clashes.isEmpty()) {
        const QMessageBox::StandardButton answer = ProjectQuestions::ask(
            tr("Save project"),
            tr("These parts of the project could not be read when it was loaded: %1. Saving replaces them with what "
               "the scene holds now, and the unread data are lost. Save anyway?")
                .arg(plan.clashes.join(QStringLiteral(", "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            *error = QStringLiteral("%1 could not be read when the project was loaded, and this save would replace them")
                         .arg(plan.clashes.join(QStringLiteral(", ")));
            return false;
        }
    }
    // Both questions come before the copying, so a refusal costs no work and adds no entry.
    if (!plan.lost.isEmpty()) {
        const QMessageBox::StandardButton answer = ProjectQuestions::ask(
            tr("Save project"),
            tr("These parts of the project could not be read when it was loaded, and this save cannot keep them: "
               "%1. Saving leaves them out, and the unread data are lost. Save anyway?")
                .arg(plan.lost.join(QStringLiteral(", "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            *error = QStringLiteral("%1 could not be read when the project was loaded, and this save cannot keep them")
                         .arg(plan.lost.join(QStringLiteral(", ")));
            return false;
        }
    }
    // The loaded file is at hand only when the record still keeps it open.
    if (plan.source) {
        updateText(tr("Copying the parts kept from loading"));
        // One copy at a time reads through the kept file's handle.
        std::lock_guard<std::mutex> reading(plan.source->reading);
        QString why;
        if (!qel::project::copyProjectEntries(plan.source->file.get(), plan.entries, archive, m_Cancel, &why)) {
            *error = m_Cancel ? tr("Saving to %1 aborted").arg(fileName) : QStringLiteral("Couldn't write the parts kept from loading: %1").arg(why);
            return false;
        }
    }
    // Only noted here. The parts are gone from the project once the file is committed, so
    // writeProject() forgets them after that.
    m_Replaced = plan.clashes + plan.lostNames;
    if (!plan.kept.isEmpty()) {
        QString line = tr("Kept as they were in the loaded project, since they could not be read: %1")
                           .arg(plan.kept.join(QStringLiteral(", ")));
        // Named at the load already; said again so this line never claims more than it kept.
        if (!plan.dropped.isEmpty())
            line += tr("; without %1, which cannot be kept").arg(plan.dropped.join(QStringLiteral(", ")));
        toConsole(line);
    }
    return true;
}

bool Save::saveQelInfos(qel::io::VyrTarFile *archive)
{
    // Describes the program that wrote the file, in an entry apart from the scene's.
    return archive->addData(qel::project::SceneTreeWriter::programInformation(), QStringLiteral("infos.xml"));
}

// Leaves the name empty when the user cancels; callers take that as the sign to stop.
void Save::getFileName(QString *fileName)
{
    const QString start =
        qelSettings()->value(QStringLiteral("settings/projectdirectory"), qel::main::Overseer::getInstance()->homeDirPath())
            .toString();
    *fileName = qel::gui::project::ProjectQuestions::saveFileName(start);
    if (fileName->isEmpty())
        return;
    const QFileInfo info(*fileName);
    // Only an existing directory is remembered, so the next dialog starts in a place that can be
    // shown.
    if (info.dir().exists())
        qelSettings()->setValue(QStringLiteral("settings/projectdirectory"), info.absolutePath());
}

// Save is the preselected button, while Discard is the answer when nobody can be asked, so a run
// without a screen can end.
void Save::getSaveDecision(int *answer)
{
    *answer = qel::gui::project::ProjectQuestions::ask(
        tr("Quit Application"), tr("Save current project?"), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
        QMessageBox::Save, QMessageBox::Discard);
}

// Saves before the open scene is lost, for loading as well as for quitting. True means that the
// project is on disk. False with an empty error means that the user chose no file; false with a
// text means a failed save that was already shown.
bool Save::saveBeforeGivingUp(const QString &title, QString *error)
{
    QString fileName = rememberedFileName();
    // A save of its own: the registered instance's text would become its menu entries'.
    Save save(fileName, true);
    if (fileName.isEmpty())
        save.getFileName(&fileName);
    // The error stays empty here, which tells the caller of a cancelled choice apart from a
    // failure.
    if (fileName.isEmpty())
        return false;
    // Calls saveInternal() and not execute(), so a failure comes back as a value and no exception
    // reaches the code that is closing the window or loading.
    const bool saved = save.saveInternal(fileName, true, error);
    // No run of the command processor ends this save, so nothing else clears its report.
    qel::main::CommandProcessor::getInstance()->endReports(&save);
    if (saved)
        save.announceSaved(fileName);
    else if (!error->isEmpty())
        tellFailure(title, *error);
    return saved;
}

// A message with a single button: Ok is every possible answer, so the result is not looked at.
void Save::tellFailure(const QString &title, const QString &reason)
{
    qel::main::Questions::ask(title, reason, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

void Save::saveProjectOnQuit(QCloseEvent *event)
{
    // Open editors first: saving one of them changes the project.
    if (!qel::main::UnsavedEditors::settle()) {
        // Ignoring the close event keeps the program running. The event may be null, and then
        // there is nothing to hold back.
        if (event)
            event->ignore();
        return;
    }
    const bool ask = qelSettings()->value(QStringLiteral("settings/minorsecurityquestions"), true).toBool();
    // With the setting off, the program quits without a question even when there is unsaved work.
    if (!ask || !hasUnsavedWork())
        return;
    int answer = QMessageBox::Discard;
    getSaveDecision(&answer);
    if (answer == QMessageBox::Cancel) {
        if (event)
            event->ignore();
        return;
    }
    if (answer != QMessageBox::Save)
        return;
    // The program ends only after the project is safely on disk.
    QString error;
    // A failed save and a cancelled file dialog both stop the quitting.
    if (!saveBeforeGivingUp(tr("Quit Application"), &error)) {
        if (event)
            event->ignore();
    }
}

// The application thread must stay free during the run, because the save calls back into it for
// the windows and would wait for itself. The line is copied into the detached thread, which can
// outlive the caller's string.
void Save::runFromMenu(const QString &line)
{
    // The entry's own run waits here, off the application thread, for its end.
    std::thread([line] {
        QString error;
        // An empty error leaves nothing to show, so no message box appears.
        if (!qel::main::Overseer::getInstance()->runScriptLineAndWait(line, &error) && !error.isEmpty())
            tellFailure(tr("Save project"), error);
    }).detach();
}

void Save::showGUIWindow(QAction *, qel::main::CommandGUIDescriptor *)
{
    QString fileName;
    getFileName(&fileName);
    if (fileName.isEmpty())
        return;
    // Quoting keeps a path with spaces together as one argument. With it the run works on set 1,
    // so the chosen file becomes the project's once it is saved.
    runFromMenu(qel::main::ScriptLine::join(CommandName, {qel::main::ScriptLine::quote(fileName)}));
}

void Save::enableSaveAction(bool enable)
{
    // The menu's entry belongs to the registered instance; a run's own instance has an
    // entry nobody sees.
    auto *registered = dynamic_cast<Save *>(qel::main::CommandRegistry::getInstance()->getCommand(CommandName));
    // Falls back to this instance when the registry has no command of this type under the name.
    Save *owner = registered ? registered : this;
    if (owner->mp_SaveDescriptor)
        owner->mp_SaveDescriptor->enableQAction(enable);
}

void Save::setProjectName(const QString &fileName)
{
    // baseName() ends at the first dot: "/work/part.v2.qelproject" gives the title "part".
    qel::main::Overseer::getInstance()->setProjectName(QFileInfo(fileName).baseName());
}

void Save::projectLoaded(qel::main::Event *event)
{
    const auto *fileName = static_cast<const QString *>(event->getData());
    if (!fileName)
        return;
    // Loading fires the event for a new project first, so the name goes from the old one to empty
    // and then to this one.
    rememberFileName(*fileName);
    setProjectName(*fileName);
}

void Save::projectNew(qel::main::Event *)
{
    // The unread parts belong to the project being given up. Loading records its own source only
    // after this event, so that record is not wiped here.
    qel::main::UnreadProjectParts::instance().clear();
    rememberFileName(QString());
    setProjectName(QString());
}

void Save::structureLockChanged(qel::main::Event *event)
{
    const auto *locked = static_cast<const bool *>(event->getData());
    // An event without data says nothing about the lock, so the state stays as it is.
    if (!locked)
        return;
    disableCommand(*locked);
    // Unlocking must not offer a plain save to a project without a file, so the entry is set again
    // by whether a name is known.
    if (!*locked)
        enableSaveAction(fileNameKnown());
}

} // namespace project
} // namespace commands
} // namespace qel
