/*
 * Provides two menu commands around stored documents: one asks the document store to edit a new
 * document, the other brings up the dock that lists them. Both register themselves during static
 * initialisation and build their menu entries through one shared helper. The dock is remembered in
 * a single guarded pointer that the show command fills, dock reads and releaseDock empties, all on
 * the application thread.
 */
#include "quarrow/gui/commands/DocumentCommands.h"

#include "quarrow/gui/DocumentManager.h"
#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/WorkerDelegate.h"

#include <QDockWidget>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>

namespace qel {
namespace commands {
namespace diagram {

namespace {
/// The one "Documents" dock; touched on the application thread only.
QPointer<QDockWidget> &documentsDock()
{
    // QPointer turns null by itself when the main window destroys the dock, so no stale address is
    // left. The function returns a reference because callers also assign to it and swap it.
    static QPointer<QDockWidget> made;
    return made;
}

// Both entries share the menu and the first key, Ctrl+D; the caller chooses the order and the
// second key.
qel::main::CommandGUIDescriptor *diagramEntry(int order, const QString &scriptName, const QString &text,
                                              const char *icon, Qt::Key second)
{
    auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu,
                                                      QStringLiteral("Diagram"), order, scriptName, text,
                                                      QIcon(QString::fromLatin1(icon)));
    entry->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_D), QKeySequence(Qt::CTRL + second));
    return entry;
}
} // namespace

// "createdocument" -------------------------------------------------------------------------

const QString CreateDocument::CommandName = QStringLiteral("createdocument");
// Relies on CommandName being defined above, as statics of one file are initialised in order.
bool CreateDocument::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&CreateDocument::create);

qel::main::Command *CreateDocument::create()
{
    return new CreateDocument();
}

CreateDocument::CreateDocument()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Creates a new document"), CommandName),
              diagramEntry(20, CommandName, tr("Document"), ":/quarrow/image/document.png", Qt::Key_D))
{
    m_CommandExecution = InApplicationThread;
    m_Abortable = false;
}

CreateDocument::~CreateDocument() = default;

void CreateDocument::execute()
{
    // This is the document store; the class of the same name in qel::gui::diagram is the widget
    // shown in the dock.
    qel::diagram::report::DocumentManager::getInstance()->edit(QString());
}

// "showdocumentmanager" --------------------------------------------------------------------

const QString ShowDocumentManager::CommandName = QStringLiteral("showdocumentmanager");
// Serves as the visible title and also as the key for findDockWidget, so the lookup and the
// registration must use the same text.
const QString ShowDocumentManager::DockTitle = QStringLiteral("Documents");
bool ShowDocumentManager::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ShowDocumentManager::create);

qel::main::Command *ShowDocumentManager::create()
{
    return new ShowDocumentManager();
}

ShowDocumentManager::ShowDocumentManager()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Shows the document manager"), CommandName),
              diagramEntry(30, CommandName, tr("Documents"), ":/quarrow/image/documentmanager.png", Qt::Key_M))
{
    m_CommandExecution = InApplicationThread;
    m_Abortable = false;
}

ShowDocumentManager::~ShowDocumentManager() = default;

QDockWidget *ShowDocumentManager::dock()
{
    // Off the application thread the shared pointer is not even read, and the caller gets null,
    // just as when no dock exists.
    return qel::util::WorkerDelegate::isApplicationThread() ? documentsDock().data() : nullptr;
}

// Looks for the dock in three steps: the remembered pointer, then the main window's docks by
// title, and last a new registration. Later runs therefore show the same dock again instead of
// adding another.
void ShowDocumentManager::execute()
{
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    QDockWidget *dock = documentsDock().data();
    if (!dock)
        dock = overseer->findDockWidget(DockTitle);
    if (!dock) {
        dock = overseer->registerDockWidget(DockTitle, Qt::RightDockWidgetArea);
        // The exception leaves before the pointer is stored, so the next run tries again.
        if (!dock)
            QEL_THROW(QStringLiteral("The window '%1' could not be made").arg(DockTitle));
        // The dock becomes the parent of the list widget, so deleting the dock deletes the list
        // with it.
        dock->setWidget(new qel::gui::diagram::DocumentManager());
        // Tabbing is optional: without a main window or a "Scene Tree" dock, the new dock keeps
        // its place on the right.
        QMainWindow *window = overseer->getMainWindow();
        if (QDockWidget *sceneTree = overseer->findDockWidget(QStringLiteral("Scene Tree")); sceneTree && window)
            window->tabifyDockWidget(sceneTree, dock);
    }
    // Stored for a dock found by title too, so that releaseDock will delete that one as well.
    documentsDock() = dock;
    // Both calls are needed: show reopens a closed dock, raise brings it to the front of its tab
    // group.
    dock->show();
    dock->raise();
}

void ShowDocumentManager::releaseDock()
{
    if (!qel::util::WorkerDelegate::isApplicationThread())
        return;
    // The swap empties the shared pointer before the delete, so code that runs during the
    // destruction and asks for the dock gets null. With no dock, or on a second call, null is
    // deleted, which does nothing.
    QPointer<QDockWidget> made;
    made.swap(documentsDock());
    delete made.data();
}

} // namespace diagram
} // namespace commands
} // namespace qel
