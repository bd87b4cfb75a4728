#pragma once

#include "kernel/KernelExport.h"

#include <QString>

#include <functional>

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

/// What the program does before its event loop, on the application thread: the main
/// window's widgets, the console's log sink (with a screen), the framework commands, the
/// modules of pluginDirectory loaded, made and started (status gets their texts), the
/// menus built. The window is not shown. Tests of the whole program run it too.
KERNEL_EXPORT void startApplication(const QString &pluginDirectory, const std::function<void(const QString &)> &status);
/// What the program does after its event loop: lets commands end, shuts the modules down,
/// removes the console's sink, writes the settings and destroys the main window.
KERNEL_EXPORT void stopApplication();

} // namespace main
} // namespace qel
