#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace trajectory {

/// "saveessentials(file name[, correctTimestepCount])": the contacts of every time step as
/// CSV, one row per collision group: "Timestep", "Model", "Triangles", "Area". Steps ascend
/// (each index plus correctTimestepCount), models by name, a model's groups by their area
/// rounded to four decimals (ties in list order). Areas are in the user's unit of area:
/// times the measuring factor squared, and in the imperial system divided by the inch
/// squared; the decimal delimiter follows "settings/setdecimaldelimiter".
///
/// Runs in a command thread; changes nothing. Without collision results no file is
/// written. A file that cannot be written ends the command failed.
class MENRITH_EXPORT SaveEssentials : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(SaveEssentials)

public:
    static const QString CommandName; ///< "saveessentials"
    static bool m_Registered;

    SaveEssentials();
    void execute() override;
    static qel::main::Command *create();

    /// The written area text of a group area (in stored units) for measuring factor m.
    static QString areaText(double area, double measuring, const QString &delimiter);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
