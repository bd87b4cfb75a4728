#pragma once

#include "kernel/KernelExport.h"

#include <QString>

class QAction;

namespace qel {
namespace main {

class Command;
class CommandGUIDescriptor;

/// Installs the main window's builders of parameter panels and parameter windows, and
/// hands recorded script lines to the macro recorder.
KERNEL_EXPORT void installMainWindowWidgets();
/// Files the menu and tool-bar positions of every module with MenuAndToolbarManager.
KERNEL_EXPORT void fileModuleMenuPositions();
/// Places every registered command's actions and (re)builds the main window's menus.
KERNEL_EXPORT void buildMainWindowMenus();
/// What a command's action does: its open function, else its parameter window when it
/// has parameters, else it runs at once.
KERNEL_EXPORT void triggerCommand(Command *command, CommandGUIDescriptor *descriptor);
/// The descriptor's action, wired to triggerCommand (once).
KERNEL_EXPORT QAction *commandAction(Command *command, CommandGUIDescriptor *descriptor);
/// Runs a script line the user started (recorded); the command's widget, if it has one,
/// is shown while it runs. False when the line cannot be run.
KERNEL_EXPORT bool runUserLine(const QString &line);
/// Lets running commands end (asking them to stop) before the modules go.
KERNEL_EXPORT void waitForCommandsToEnd();

} // namespace main
} // namespace qel
