#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QString>

#include <functional>

class QDockWidget;
class QWidget;

namespace qel {
namespace commands {
namespace scene {

/// Base of the commands that show one of the scene library's dock windows.
///
/// Each kind (by script name) has one dock for the whole process, made hidden on first
/// need on the application thread and owned by the main window: the framework makes and
/// drops a command instance for every run, so no instance owns it. The scene module
/// deletes the docks with releaseDocks before the global scene goes. A toggling kind
/// mirrors its dock's visibility in the check mark of the registered instance's first
/// action. All widget work happens on the application thread (the runs are posted there).
class OSTREL_EXPORT DockCommand : public qel::main::Command
{
public:
    /// What a kind of dock is: title and Qt dock area, the panel it holds (made on the
    /// application thread, no parent), whether execute toggles it (else it only shows
    /// it) and whether the registered command's first action follows its visibility.
    struct Kind
    {
        QString title;
        int area = 0;
        std::function<QWidget *()> makePanel;
        bool toggles = true;
        bool watched = false;
        /// The script name of the kind whose dock this one is tabbed with, if any.
        QString partner;
    };

    /// The kind's dock, made (hidden) on first call together with its partner's (tabbed
    /// behind the partner's). Null off the application thread before the dock exists,
    /// and without a main window.
    QDockWidget *getWidget();
    /// The kind's dock if it was made already, else null. Application thread.
    static QDockWidget *existingDock(const QString &scriptName);

    /// Toggling kinds: hides a shown dock, else shows and raises it. Other kinds: shows it.
    void execute() override;

    /// Deletes every dock made so far. Application thread; the scene module calls it when
    /// it ends, before the global scene and the panels' handles of it go.
    static void releaseDocks();

protected:
    DockCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor, Kind kind);

    /// Makes the first action checkable (only on the application thread, where actions
    /// are made; the watcher catches up with actions made later).
    void makeFirstActionCheckable();
    /// When the other script name's registered command is a dock command too, makes both
    /// docks now (getWidget tabs them together). A no-op off the application thread.
    void pairWith(const QString &otherScriptName);

private:
    /// Makes and files the kind's dock, hidden, without its partner.
    QDockWidget *makeDock();

    Kind m_Kind;
};

} // namespace scene
} // namespace commands
} // namespace qel
