#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace main {

/// "exit": closes the main window, which ends the program (listeners may refuse).
class KERNEL_EXPORT ExitCommand : public Command
{
public:
    ExitCommand();
    static Command *create();
    void execute() override;
};

/// "executescript" (file name): runs a script file's lines one after another, each
/// waiting for its command.
class FileParameterPanelFactory;

class KERNEL_EXPORT ExecuteScriptCommand : public Command
{
public:
    ExecuteScriptCommand();
    ~ExecuteScriptCommand() override;
    static Command *create();
    void execute() override;

private:
    /// The file name's panel (a line edit and a file chooser); outlives the parameters.
    FileParameterPanelFactory *mp_FilePanels = nullptr;
};

/// "echo" (text): writes the text to the output console and the log; scripts use it to
/// tell where they are.
class KERNEL_EXPORT EchoCommand : public Command
{
public:
    EchoCommand();
    static Command *create();
    void execute() override;
};

/// "listmodules": writes the loaded modules and the number of commands to the console.
class KERNEL_EXPORT ListModulesCommand : public Command
{
public:
    ListModulesCommand();
    static Command *create();
    void execute() override;
};

/// "about": shows the program description's about box.
class KERNEL_EXPORT AboutCommand : public Command
{
public:
    AboutCommand();
    static Command *create();
    void execute() override;
};

/// "startmacro" and "stopmacro" (file name): record the script lines of what the user
/// does and write them to a script file.
class KERNEL_EXPORT StartMacroCommand : public Command
{
public:
    StartMacroCommand();
    static Command *create();
    void execute() override;
};

/// "stopmacro" is enabled only while a recording runs (it follows "MACRO_STARTED" and
/// "MACRO_STOPPED"); run without one it is refused and leaves the file alone.
class KERNEL_EXPORT StopMacroCommand : public Command
{
public:
    StopMacroCommand();
    ~StopMacroCommand() override;
    static Command *create();
    void execute() override;
};

/// "undo" and "redo": step back or forth through the undo history. They are disabled
/// while there is nothing to step to ("UNDO_AVAILABLE" and its siblings tell).
/// "undo" and "redo": one step back or forward in the undo history, enabled while the
/// history has such a step (it follows the UNDO_/REDO_(NOT_)AVAILABLE events).
class KERNEL_EXPORT HistoryStepCommand : public Command
{
public:
    enum Direction { Back, Forward };
    ~HistoryStepCommand() override;
    void execute() override;

protected:
    explicit HistoryStepCommand(Direction which);

private:
    Direction m_Direction;
};

class KERNEL_EXPORT UndoCommand : public HistoryStepCommand
{
public:
    UndoCommand() : HistoryStepCommand(Back) {}
    static Command *create();
};

class KERNEL_EXPORT RedoCommand : public HistoryStepCommand
{
public:
    RedoCommand() : HistoryStepCommand(Forward) {}
    static Command *create();
};

/// "viewsettings" (category, optional): shows the settings view - the groups of the
/// "Settings" menu and their entries, or only the group the category names. Needs a screen.
class KERNEL_EXPORT ViewSettingsCommand : public Command
{
public:
    ViewSettingsCommand();
    static Command *create();
    void execute() override;
};

/// Registers the framework's own commands (once).
KERNEL_EXPORT void registerFrameworkCommands();

} // namespace main
} // namespace qel
