/*
 * Lets the user choose whether the welcome window stays hidden at start-up. The constructor
 * describes the command and its one flag, preset from the stored setting; execute reads the flag,
 * stores it, and announces the change.
 */
#include "greeve/commands/SetEnableWelcomeGUI.h"

#include "greeve/commands/WelcomeSettings.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"

#include <QSettings>

namespace qel {
namespace commands {
namespace welcome {

namespace {
const QString HideParameter = QStringLiteral("Hide Welcome-GUI");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

const QString SetEnableWelcomeGUI::CommandName = QStringLiteral("setenablewelcomegui");
// Runs during static initialisation. CommandName and HideParameter are defined above it and so are
// already set should registration create a command.
bool SetEnableWelcomeGUI::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetEnableWelcomeGUI::create);

qel::main::Command *SetEnableWelcomeGUI::create()
{
    return new SetEnableWelcomeGUI();
}

SetEnableWelcomeGUI::SetEnableWelcomeGUI()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Enables the Welcome-GUI"), CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Global"),
                                                          90, CommandName, tr("Welcome-GUI")))
{
    // The id 0 is the one execute insists on.
    qel::main::ParameterSet set(0, tr("Welcome GUI"));
    auto *hide = new qel::main::Parameter<bool>(
        HideParameter,
        QStringLiteral("If checked (1=true, 0=false) the Welcome-GUI will be not be shown at program startup."),
        QString(), true);
    // An absent key reads as false, so the preset is "0" and the window is shown.
    hide->setDefaultParameterForDefaultGUI(flagText(qelSettings()->value(DoNotShowKey, false).toBool()));
    set.addParameter(hide);
    addParameterSet(set);
}

SetEnableWelcomeGUI::~SetEnableWelcomeGUI() = default;

void SetEnableWelcomeGUI::execute()
{
    bool hide = false;
    // Another set id ends the check before the flag is read. Either failure throws before anything
    // is stored, so the old setting stays.
    if (getSelectedParameterSetId() != 0 || !qel::main::CommandParameters(*this).read(HideParameter, hide)) {
        ::qConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    qelSettings()->setValue(DoNotShowKey, hide);
    // The preset was read at construction and would now be stale: after storing true it becomes
    // "1".
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(flagText(hide));
    // Comes last, when setting and preset already hold the new value.
    announceChange();
}

} // namespace welcome
} // namespace commands
} // namespace qel
