#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

#include <QString>

class QAction;

namespace qel {
namespace main {
class CommandGUIDescriptor;
class Event;
} // namespace main
namespace commands {
namespace project {

/// "clearscene": starts a new, empty project: the scene is cleaned (scale mode 1),
/// "PROJECT_NEW" is fired and the project settings are emptied. The menu entry "New
/// project" asks first whether to save a changed scene; the scene is cleared only after
/// that save succeeded.
class HARROWBY_EXPORT ClearScene : public qel::main::Command
{
public:
    static const QString CommandName;
    static bool m_Registered;

    /// withGUI: the registered command with its menu entry; false for modules that run
    /// execute themselves.
    explicit ClearScene(bool withGUI);
    ~ClearScene() override;

    void execute() override;
    /// "New project": asks and clears from a thread of its own, so the menu returns, between
    /// two script lines (see ScriptLineTurn).
    void askForSave(QAction *action, qel::main::CommandGUIDescriptor *descriptor);
    /// The question and the save before clearing; false when the scene must stay.
    static bool confirmClearing();

    static qel::main::Command *create();

protected:
    void structureLockChanged(qel::main::Event *event);
};

} // namespace project
} // namespace commands
} // namespace qel
