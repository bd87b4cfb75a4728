#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>

namespace qel {
namespace commands {
namespace diagram {

/// "creatediagram" (menu "Diagram" 10 "New ...", Ctrl+D Ctrl+N): asks for a diagram in the
/// diagram settings dialog and shows it as a one-page report in a viewer window of the
/// workspace, titled with the chosen kind, that follows the collision results
/// (CreateReportHandler). Needs two models in the scene and someone at the screen: without
/// either it logs why and opens nothing. Application thread.
class QUARROW_EXPORT CreateDiagram : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;

    CreateDiagram();
    ~CreateDiagram() override;
    void execute() override;
    static qel::main::Command *create();
};

} // namespace diagram
} // namespace commands
} // namespace qel
