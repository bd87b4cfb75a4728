/*
 * Registers a menu command that turns the user's choices in a modal dialog into a report window.
 * The run first waits for requested collision passes and checks its conditions, then shows the
 * dialog, and creates the viewer and its handler only once the dialog is accepted. Ownership moves
 * along the way: the dialog goes to the handler, the viewer into the workspace window, and the
 * handler is tied to that window's end.
 */
#include "quarrow/gui/commands/CreateDiagram.h"

#include "quarrow/gui/CreateReportHandler.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/ReportViewer.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>
#include <QMdiSubWindow>

#include <memory>

namespace qel {
namespace commands {
namespace diagram {

const QString CreateDiagram::CommandName = QStringLiteral("creatediagram");
// Registration happens while the file's statics are initialised. CommandName is defined above it
// because statics of one file are set in order, and the command's constructor reads the name.
bool CreateDiagram::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&CreateDiagram::create);

qel::main::Command *CreateDiagram::create()
{
    return new CreateDiagram();
}

CreateDiagram::CreateDiagram()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("open the diagram creation dialog"), CommandName))
{
    auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, QStringLiteral("Diagram"),
                                                      10, CommandName, tr("New ..."),
                                                      QIcon(QStringLiteral(":/quarrow/image/createreport.png")));
    entry->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_D), QKeySequence(Qt::CTRL + Qt::Key_N));
    addCommandGUIDescriptor(entry);
    // The run opens a dialog and creates widgets, which Qt allows on the GUI thread only.
    m_CommandExecution = InApplicationThread;
    m_Abortable = false;
}

CreateDiagram::~CreateDiagram() = default;

void CreateDiagram::execute()
{
    // The dialog reads the steps of every move requested before this line.
    qel::collision::Handler::awaitRequestedPasses();
    // The exists test comes first so that get is not reached without a scene; no scene counts as
    // too few models.
    const bool twoModels = qel::scene::GlobalScene::exists()
                           && qel::scene::GlobalScene::get()->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName).size() >= 2;
    // No return follows the call: the steps below rely on refuse not coming back.
    if (!twoModels)
        qel::commands::scene::refuse("Diagram", QStringLiteral("A diagram needs at least two models"));
    // The dialog is modal: a run nobody attends would wait for it for ever.
    if (qel::main::Overseer::isUnattended())
        qel::commands::scene::refuse("Diagram", QStringLiteral("The diagram dialog needs someone at the screen"));
    // The smart pointer deletes the dialog when the user cancels.
    std::unique_ptr<qel::gui::diagram::DiagramSettingsDialog> dialog(new qel::gui::diagram::DiagramSettingsDialog());
    if (dialog->exec() != QDialog::Accepted)
        return;

    auto *viewer = new qel::diagram::report::gui::ReportViewer();
    // Must be read before the release below, which leaves the smart pointer empty.
    const QString title = dialog->getDiagramTypeName();
    auto *handler = new qel::gui::diagram::CreateReportHandler(dialog.release(), viewer);
    QMdiSubWindow *window = qel::main::Overseer::getInstance()->getWorkspaceWindow(title, viewer);
    // Without a window nothing else would delete the viewer and the handler, so both go here
    // before the refusal leaves the method.
    if (!window) {
        delete viewer;
        delete handler;
        qel::commands::scene::refuse("Diagram", QStringLiteral("No workspace for the diagram window"));
    }
    // Closing alone does not end the handler; it goes when the window object is destroyed, and
    // through the event loop, not in the middle of that destruction.
    connect(window, &QObject::destroyed, handler, &QObject::deleteLater);
    window->showMaximized();
}

} // namespace diagram
} // namespace commands
} // namespace qel
