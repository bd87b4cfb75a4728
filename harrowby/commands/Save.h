#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QCloseEvent;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {
class CommandGUIDescriptor;
class Event;
} // namespace main
namespace commands {
namespace project {

/// "saveproject": writes the scene, the program information, the entries of every module
/// that answers "PROJECT_SAVING" and the project settings into one project file.
///
/// Parameter sets: 0 (none: the current project's file, or a file chosen in a dialog),
/// 1 ("Filename") and 999 (file name and whether other modules add their data; used by
/// other modules, fires no "PROJECT_SAVED" and remembers nothing).
///
/// The file is written next to its target and replaces it only when complete. A save
/// that fails in any step leaves the previous file as it was, fires nothing, reports the
/// reason on the console and ends the command as failed. Parts the load could not read
/// (UnreadProjectParts) are streamed back as they were from the loaded file, or replaced or
/// dropped only with the user's yes; without anybody to answer such a save is refused.
/// Nothing a save meets escapes it as an exception.
class HARROWBY_EXPORT Save : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;

    Save();
    Save(const QString &fileName, bool includeAdditionalData);
    ~Save() override;

    void execute() override;
    void abort() override;

    /// Writes the project file; false (and the reason) when nothing usable was written.
    bool saveInternal(const QString &fileName, bool includeAdditionalData, QString *error = nullptr);
    /// Adds "infos.xml"; false when the archive refused it.
    static bool saveQelInfos(qel::io::VyrTarFile *archive);

    void getFileName(QString *fileName);
    void getSaveDecision(int *answer);

    /// The save a question's "Save" starts before the open project is given up (Exit, Load
    /// project): into the project's own file, or one chosen in the "Save Project" dialog
    /// when it has none. Saved, the project counts as saved and "PROJECT_SAVED" is fired.
    /// False when nothing was saved: no file chosen (error left empty) or the save failed
    /// (error says why, and a box titled title showed it, through tellFailure). What it
    /// showed in the status bar goes when it ends, either way.
    static bool saveBeforeGivingUp(const QString &title, QString *error);
    /// Shows a failed save's reason in a box (without a screen: logged), titled title. The
    /// one place every save the user starts (the menu's entries, the questions' "Save")
    /// tells its failure.
    static void tellFailure(const QString &title, const QString &reason);

    static qel::main::Command *create();

public slots:
    void saveProjectOnQuit(QCloseEvent *event);
    void canceled();

protected:
    void showGUIWindow(QAction *action, qel::main::CommandGUIDescriptor *descriptor);
    /// Runs the line as the menu's entries do, and shows a failure in a box as well.
    static void runFromMenu(const QString &line);
    void projectLoaded(qel::main::Event *event);
    void projectNew(qel::main::Event *event);
    void structureLockChanged(qel::main::Event *event);

private:
    /// The current project's file (shared by every instance; empty name: none known).
    static bool fileNameKnown();
    static QString rememberedFileName();
    void rememberFileName(const QString &fileName);
    /// Sets the title's project name and fires "PROJECT_SAVED" for the saved file.
    void announceSaved(const QString &fileName);
    void enableSaveAction(bool enable);
    void setProjectName(const QString &fileName);
    /// Puts back the entries of the parts the load could not read, where no module wrote
    /// anew; before any of them is replaced the user is asked (without anybody to answer:
    /// No). False with the reason when the save must not go on.
    bool keepUnreadParts(qel::io::VyrTarFile *archive, const QString &fileName, QString *error);
    /// saveInternal's steps; they may throw, saveInternal never does.
    bool writeProject(const QString &fileName, bool includeAdditionalData, QString *error);
    /// The abort flag handed to the element writers; set by abort() and the dialog's cancel.
    bool m_Cancel = false;
    qel::main::CommandGUIDescriptor *mp_SaveDescriptor = nullptr;
    /// The unread parts the current save replaces with the user's agreement.
    QStringList m_Replaced;
};

} // namespace project
} // namespace commands
} // namespace qel
