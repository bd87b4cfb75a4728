#pragma once

#include "kernel/main/commands/Command.h"

namespace qel {
namespace main {

/// "exit": closes the main window, which ends the program (listeners may refuse).
class ExitCommand : public Command
{
public:
    ExitCommand();
    static Command *create();
    void execute() override;
};

/// "executescript" (file name): runs a script file's lines one after another, each
/// waiting for its command.
class ExecuteScriptCommand : public Command
{
public:
    ExecuteScriptCommand();
    static Command *create();
    void execute() override;

private:
    QString *mp_FileName = nullptr;
};

/// "echo" (text): writes the text to the output console and the log; scripts use it to
/// tell where they are.
class EchoCommand : public Command
{
public:
    EchoCommand();
    static Command *create();
    void execute() override;

private:
    QString *mp_Text = nullptr;
};

/// "listmodules": writes the loaded modules and the number of commands to the console.
class ListModulesCommand : public Command
{
public:
    ListModulesCommand();
    static Command *create();
    void execute() override;
};

/// "about": shows the program description's about box.
class AboutCommand : public Command
{
public:
    AboutCommand();
    static Command *create();
    void execute() override;
};

/// "startmacro" and "stopmacro" (file name): record the script lines of what the user
/// does and write them to a script file.
class StartMacroCommand : public Command
{
public:
    StartMacroCommand();
    static Command *create();
    void execute() override;
};

class StopMacroCommand : public Command
{
public:
    StopMacroCommand();
    static Command *create();
    void execute() override;

private:
    QString *mp_FileName = nullptr;
};

/// "undo" and "redo": step back or forth through the undo history. They are disabled
/// while there is nothing to step to ("UNDO_AVAILABLE" and its siblings tell).
class UndoCommand : public Command
{
public:
    UndoCommand();
    ~UndoCommand() override;
    static Command *create();
    void execute() override;
};

class RedoCommand : public Command
{
public:
    RedoCommand();
    ~RedoCommand() override;
    static Command *create();
    void execute() override;
};

/// Registers the framework's own commands (once).
void registerFrameworkCommands();

} // namespace main
} // namespace qel
