/*
 * Stores the switch for the start-up update check in the application settings. The constructor
 * builds a parameter set with one boolean parameter and presets it from the stored value. execute
 * reads that parameter back under the same name, saves it and makes it the new preset, then
 * announces the change.
 */
#include "caldrum/commands/SetEnableUpdateCheck.h"

#include "caldrum/SupportSettings.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"

#include <QSettings>

namespace vyr {
namespace commands {
namespace support {

namespace {
const QString CheckParameter = QStringLiteral("Check for updates");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

const QString SetEnableUpdateCheck::CommandName = QStringLiteral("setenableupdatecheck");
bool SetEnableUpdateCheck::m_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand(&SetEnableUpdateCheck::create);

qel::main::Command *SetEnableUpdateCheck::create()
{
    return new SetEnableUpdateCheck();
}

SetEnableUpdateCheck::SetEnableUpdateCheck()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Enables the online checking for updates"),
                                                       CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Global"),
                                                          100, CommandName, tr("Update")))
{
    m_CommandExecution = InApplicationThread;
    qel::main::ParameterSet set(0, tr("Update"));
    auto *check = new qel::main::Parameter<bool>(
        CheckParameter, QStringLiteral("If checked (1=true, 0=false) the program will check on startup for new versions"),
        QString(), true);
    // A setting that was never written reads as true, so the preset is then "1".
    check->setDefaultParameterForDefaultGUI(flagText(qelSettings()->value(vyr::support::UpdateCheckKey, true).toBool()));
    set.addParameter(check);
    addParameterSet(set);
}

SetEnableUpdateCheck::~SetEnableUpdateCheck() = default;

void SetEnableUpdateCheck::execute()
{
    bool check = true;
    // The set id is tested first, so a set other than 0 is refused without reading the parameter.
    // Both failures throw before the setting is written, which leaves the stored value as it was.
    if (getSelectedParameterSetId() != 0 || !qel::main::CommandParameters(*this).read(CheckParameter, check)) {
        ::qConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    qelSettings()->setValue(vyr::support::UpdateCheckKey, check);
    // The preset dates from the construction of this command; without this step it would still
    // show the old value after a change. Switching the check off, for example, turns it from "1"
    // to "0". Index 0 is the one parameter the constructor added.
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(flagText(check));
    announceChange();
}

} // namespace support
} // namespace commands
} // namespace vyr
