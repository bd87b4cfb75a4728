#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>

class QAction;

namespace qel {
namespace main {
class CommandGUIDescriptor;
class Event;
} // namespace main
namespace commands {
namespace project {

/// "loadproject": replaces the current scene by a project file's content and lets every
/// module read its own entries ("PROJECT_OPENED", "PROJECT_LOADING", both waited on).
///
/// A project file is outside input: the archive, "scenetree.xml", the entries it refers
/// to and the project settings are checked completely before anything of the open scene
/// is given up. A project that fails the check ends the command with one error naming
/// the file and what is wrong, and the open scene stays as it was. Once "PROJECT_OPENED"
/// was fired, "PROJECT_LOADED" and "SETTINGS_CHANGED" follow on every way out.
class HARROWBY_EXPORT Load : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;

    Load();
    ~Load() override;

    void execute() override;
    void abort() override;

    /// Sets the global scene's scale mode to 1 and cleans it, on the application thread.
    static void clearScene();
    /// Loads the file as the menu's entries do (Load project, a recent project): recorded,
    /// between two lines of a running script (see ScriptLineTurn), a failure told on the
    /// console. Returns at once.
    static void loadFromMenu(const QString &fileName);

    static qel::main::Command *create();

protected:
    void showGUIWindow(QAction *action, qel::main::CommandGUIDescriptor *descriptor);
    void structureLockChanged(qel::main::Event *event);

private:
    /// The question before the open scene is given up; false when loading is cancelled.
    bool confirmReplacingScene(QString *error);
    void load(const QString &fileName);

    bool m_Cancel = false;
};

} // namespace project
} // namespace commands
} // namespace qel
