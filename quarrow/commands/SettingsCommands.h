#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace qel {
namespace main {
class ParameterPanelFactory;
}
namespace commands {
namespace diagram {

/// "setautomatedreports": stores "settings/automatedcollisionreports" and switches the
/// library's one automated-report listener (AutomatedReports) on or off. A value that does
/// not convert to a bool is refused ("Parameter failure") and changes nothing.
class QUARROW_EXPORT SetAutomatedReport : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetAutomatedReport)

public:
    static const QString CommandName;
    static bool m_Registered;

    SetAutomatedReport();
    ~SetAutomatedReport() override;
    void execute() override;
    static qel::main::Command *create();
};

/// "setdipdirectionstyle": stores "settings/dipdirectionstyle", 0 for dip directions in
/// (-180°, 180°], 1 for [0°, 360°); anything else is refused ("Parameter failure").
class QUARROW_EXPORT SetDipDirectionStyle : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetDipDirectionStyle)

public:
    static const QString CommandName;
    static const QString SettingsKey; ///< "settings/dipdirectionstyle"
    static bool m_Registered;

    SetDipDirectionStyle();
    ~SetDipDirectionStyle() override;
    void execute() override;
    static qel::main::Command *create();

private:
    std::unique_ptr<qel::main::ParameterPanelFactory> mp_StyleChooser;
};

} // namespace diagram
} // namespace commands
} // namespace qel
