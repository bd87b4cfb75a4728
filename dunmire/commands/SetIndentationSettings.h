#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace indentation {

/// The application settings of the indentation model.
const QString ShowOnlyLastRefineResultKey = QStringLiteral("settings/showonlylastrefineresult");
const QString NumberOfStoredResultsKey = QStringLiteral("settings/numberofindentationresultsstored");

/// "setindentationsettings(show only last refine result, number of stored results)":
/// stores both application settings; a number below -1 or equal to 0 is refused and
/// nothing is stored. The form shows the stored values (true and 50 when absent).
class DUNMIRE_EXPORT SetIndentationSettings : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetIndentationSettings)

public:
    static const QString CommandName; ///< "setindentationsettings"

    SetIndentationSettings();
    ~SetIndentationSettings() override;

    /// Refusals throw qel::Exception with the reason (also logged), so script lines fail.
    void execute() override;
    static qel::main::Command *create();
};

} // namespace indentation
} // namespace commands
} // namespace qel
