/*
 * Stores whether lengths are shown in metric or imperial units and switches the running program
 * over. The setting prefills the parameter when the command is constructed, while the
 * MeasureSystem singleton holds the choice for the running program. execute() updates the setting,
 * the prefilled text and the singleton before it announces, so listeners find all three in step.
 */
#include "ostrel/commands/SetMeasureSystem.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/parameters/Parameter.h"
#include "ostrel/scene/MeasureSystem.h"

#include <QSettings>

#include <map>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/setmeasuresystem";
const QString Key = QStringLiteral("settings/metricsystem");
const QString SystemParameter = QStringLiteral("system");
// Source of both the combo box entries and the prefilled text, which therefore match word for
// word.
QString caption(bool metric)
{
    return metric ? SetMeasureSystem::tr("Metric system") : SetMeasureSystem::tr("Imperial system");
}
} // namespace

const char *const SetMeasureSystem::CommandName = "measuresystem";
bool SetMeasureSystem::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetMeasureSystem::create);

qel::main::Command *SetMeasureSystem::create()
{
    return new SetMeasureSystem();
}

SetMeasureSystem::SetMeasureSystem()
    : qel::main::SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the measure system"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Project"), 10,
                                              QString::fromLatin1(CommandName), tr("The shown measure system"))),
      mp_PanelFactory(new qel::main::ComboBoxParameterPanelFactory(
          std::map<QString, int>{{caption(true), 1}, {caption(false), 0}}))
{
    qel::main::ParameterSet set(0, tr("Measure system"));
    auto *system = new qel::main::Parameter<int>(SystemParameter, QStringLiteral("metric=1,imperial=0"), QString(),
                                                 true, mp_PanelFactory);
    // With nothing stored the choice is metric. execute() stores 1 or 0, which toBool() turns into
    // true or false.
    system->setDefaultParameterForDefaultGUI(caption(qelSettings()->value(Key, true).toBool()));
    set.addParameter(system);
    addParameterSet(set);
}

SetMeasureSystem::~SetMeasureSystem()
{
    // The parameter still points to the panel factory, so it has to go first.
    getParameterSets().clear();
    delete mp_PanelFactory;
}

void SetMeasureSystem::execute()
{
    qel::main::CommandParameters parameters(*this);
    int value = 0;
    // The order counts: the set is tested for null before it is asked whether it is empty.
    if (!parameters.parameterSet() || parameters.parameterSet()->isEmpty() || !parameters.read(SystemParameter, value))
        refuse(Category, QStringLiteral("Parameter failure"));
    // Compared unsigned: a negative value is no system either.
    if (static_cast<unsigned int>(value) > 1u)
        refuse(Category, QStringLiteral("Only 1(metric) or 0(imperial) are valid inputs"));
    // From here value is 0 or 1. An input of -1 became 4294967295 in the unsigned comparison and
    // was refused like 2.
    qelSettings()->setValue(Key, value);
    getParameterSets().front().getParameter(0)->setDefaultParameterForDefaultGUI(caption(value != 0));
    qel::util::MeasureSystem::getInstance()->setMetric(value != 0);
    announceChange();
}

} // namespace scene
} // namespace commands
} // namespace qel
