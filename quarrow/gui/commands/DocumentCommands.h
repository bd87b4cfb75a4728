#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>
#include <QString>

class QDockWidget;

namespace qel {
namespace commands {
namespace diagram {

/// "createdocument" (menu "Diagram" 20, Ctrl+D Ctrl+D): opens the report editor on a new,
/// empty document through the document store (DocumentManager::edit with an empty name),
/// which does nothing where no editor is installed. Application thread.
class QUARROW_EXPORT CreateDocument : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(CreateDocument)

public:
    static const QString CommandName;
    static bool m_Registered;

    CreateDocument();
    ~CreateDocument() override;
    void execute() override;
    static qel::main::Command *create();
};

/// "showdocumentmanager" (menu "Diagram" 30, Ctrl+D Ctrl+M): shows and raises the dock
/// "Documents" with the list of stored documents, made on first run in the right dock
/// area and tabbed with "Scene Tree" where that dock exists. One dock for the whole
/// process, owned by the main window; the diagram module deletes it when it goes
/// (releaseDock). Application thread.
class QUARROW_EXPORT ShowDocumentManager : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ShowDocumentManager)

public:
    static const QString CommandName;
    static const QString DockTitle; ///< "Documents"
    static bool m_Registered;

    ShowDocumentManager();
    ~ShowDocumentManager() override;
    void execute() override;
    static qel::main::Command *create();

    /// The dock if it was made and still exists, else null. Application thread.
    static QDockWidget *dock();
    /// Deletes the dock (module unload). Application thread; elsewhere a no-op.
    static void releaseDock();
};

} // namespace diagram
} // namespace commands
} // namespace qel
