/*
 * Registers the "setuplines" command when the library's statics are initialised and describes its
 * dock to DockCommand. The factory function builds the command and then pairs it with
 * "setuppoints"; the dock's content is made by a lambda that DockCommand holds. SetupPoints does
 * the same in the other direction, so a change to the pairing belongs in both.
 */
#include "ostrel/gui/commands/SetupLines.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/gui/commands/SetupPoints.h"
#include "ostrel/gui/panels/SetupLinesGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const SetupLines::CommandName = "setuplines";
bool SetupLines::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetupLines::create);

qel::main::Command *SetupLines::create()
{
    // Pairing happens here and not in the constructor, so an instance made directly with new has
    // no partner.
    auto *command = new SetupLines();
    command->pairWith(QString::fromLatin1(SetupPoints::CommandName));
    return command;
}

SetupLines::SetupLines()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the line setup"), QString::fromLatin1(CommandName)),
                  new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Drawing"), 5,
                                                      QString::fromLatin1(CommandName), tr("Setup Lines"),
                                                      QIcon(QStringLiteral(":/ostrel/image/setuplines.png"))),
                  Kind{tr("Setup Lines"), Qt::BottomDockWidgetArea,
                       [] {
                           auto *list = new qel::gui::SetupLinesGUI(qel::scene::GlobalScene::get());
                           // The new list gets one update before it is handed over as a plain
                           // QWidget.
                           list->updateList(nullptr);
                           return static_cast<QWidget *>(list);
                       },
                       true, true, QString::fromLatin1(SetupPoints::CommandName)})
{
    // front() needs the tool bar descriptor passed to the base above; with a null one there might
    // be nothing to take. Ctrl+G is shared with "setuppoints", and the second key tells them
    // apart: L here, P there.
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")),
                                                    QKeySequence(QStringLiteral("Ctrl+L")));
    makeFirstActionCheckable();
}

} // namespace scene
} // namespace commands
} // namespace qel
