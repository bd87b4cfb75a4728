#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>
#include <QString>

namespace qel {
namespace commands {
namespace diagram {

/// "setcollisionreport" (menu "Tools" 95 "Report Wizard"): runs the report wizard; Finish
/// replaces the report template "settings/reporttemplate" with the wizard's diagrams,
/// Cancel leaves it as it was. Needs someone at the screen (the wizard is modal): without,
/// it logs why and changes nothing. Application thread.
class QUARROW_EXPORT SetCollisionReport : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static const QString TemplateKey; ///< "settings/reporttemplate"
    static bool m_Registered;

    SetCollisionReport();
    ~SetCollisionReport() override;
    void execute() override;
    static qel::main::Command *create();
};

} // namespace diagram
} // namespace commands
} // namespace qel
