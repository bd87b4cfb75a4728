/*
 * Keeps the radius of selected points in the settings, as a number. The constructor prefills the
 * parameter from there, and execute() stores a new radius, refreshes the prefilled text and then
 * announces the change, so a listener that reads the setting gets the new value.
 */
#include "ostrel/commands/SetSelectedPointRadius.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"

#include <QSettings>

namespace qel {
namespace commands {
namespace scene {

namespace {
const QString Key = QStringLiteral("settings/pointradius");
QString radiusName() { return SetSelectedPointRadius::tr("Radius"); }
} // namespace

const char *const SetSelectedPointRadius::CommandName = "setselectedpointradius";
bool SetSelectedPointRadius::m_registered =
    qel::main::ModuleFactory::registerPrimaryCommand(&SetSelectedPointRadius::create);

qel::main::Command *SetSelectedPointRadius::create()
{
    return new SetSelectedPointRadius();
}

SetSelectedPointRadius::SetSelectedPointRadius()
    : qel::main::SettingsCommand(
          new qel::main::CommandDescriptor(tr("Sets the radius of a selected point"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Scene"), 10,
                                              QString::fromLatin1(CommandName), tr("The radius of a selected point")))
{
    qel::main::ParameterSet set(0, tr("Selected Points"));
    auto *radius = new qel::main::Parameter<double>(radiusName(), tr("The radius of a selected point"), QString(), true);
    // Without a stored radius this shows 1. The text has six significant digits, so 0.12345678
    // appears as 0.123457 while the setting keeps the full number.
    radius->setDefaultParameterForDefaultGUI(QString::number(qelSettings()->value(Key, 1.0).toDouble(), 'g', 6));
    set.addParameter(radius);
    addParameterSet(set);
}

// The parameter was given no panel factory of this command's, so there is nothing to delete and no
// order to keep.
SetSelectedPointRadius::~SetSelectedPointRadius() = default;

void SetSelectedPointRadius::execute()
{
    // Any number is taken as it is; a run without a value changes nothing.
    double radius = 0.0;
    if (!qel::main::CommandParameters(*this).read(radiusName(), radius))
        return;
    qelSettings()->setValue(Key, radius);
    // Index 0 is the radius, the one parameter of the one set declared above.
    getParameterSets().front().getParameter(0)->setDefaultParameterForDefaultGUI(QString::number(radius, 'g', 6));
    announceChange();
}

} // namespace scene
} // namespace commands
} // namespace qel
