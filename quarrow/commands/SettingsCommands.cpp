/*
 * Implements two settings commands that enter themselves in the module factory during static
 * initialisation. Both follow one pattern: the constructor builds parameter set 0 with a single
 * parameter preset to the current state, and execute() reads that parameter, refuses bad input
 * before anything is written, stores the value, renews the preset and announces the change last.
 * The first also drives the shared AutomatedReports object; the second only stores a number, which
 * it shows to the user as a label.
 */
#include "quarrow/commands/SettingsCommands.h"

#include "quarrow/commands/AutomatedReports.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"

#include <QMap>
#include <QSettings>

namespace qel {
namespace commands {
namespace diagram {

namespace {
// Each text is also the key by which execute() finds its parameter again, so constructor and
// execute() must use the same constant. That is why these are not translated.
const QString AutomatedParameter = QStringLiteral("Activate/deactivate automated collision reports");
const QString StyleParameter = QStringLiteral("DIP-Direction style");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Maps label to stored number. The presets need the opposite direction and use QMap::key(), which
// yields an empty string for a number not in the table.
const QMap<QString, int> &styleTable()
{
    static const QMap<QString, int> table{{QString::fromUtf8("-180° - +180°"), 0}, {QString::fromUtf8("0° - +360°"), 1}};
    return table;
}

// Callers rely on this not returning: their next statement stores the value.
void refuse()
{
    const QString text = QStringLiteral("Parameter failure");
    ::qConsole(text);
    QEL_THROW(text);
}
} // namespace

// "setautomatedreports" -------------------------------------------------------------------

const QString SetAutomatedReport::CommandName = QStringLiteral("setautomatedreports");
// Has to stay below CommandName: statics of one file are initialised in order of definition, and
// the constructor reached through create() uses that name.
bool SetAutomatedReport::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetAutomatedReport::create);

qel::main::Command *SetAutomatedReport::create()
{
    return new SetAutomatedReport();
}

SetAutomatedReport::SetAutomatedReport()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Activates or deactivates automated reports"), CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Trajectory"),
                                                          10, CommandName, tr("Set automated reports")))
{
    qel::main::ParameterSet set(0, tr("Automated collision reports"));
    auto *parameter = new qel::main::Parameter<bool>(AutomatedParameter, QStringLiteral("1(activate) 0(deactivate)"), QString(), true);
    parameter->setDefaultParameterForDefaultGUI(flagText(AutomatedReports::isSwitchedOn()));
    set.addParameter(parameter);
    addParameterSet(set);
    m_CommandExecution = InCommandThread;
    // Constructing the command has an effect outside it: every instance that create() makes calls
    // start() again on the shared object.
    AutomatedReports::instance().start();
}

SetAutomatedReport::~SetAutomatedReport() = default;

void SetAutomatedReport::execute()
{
    bool on = false;
    // The set id is tested first, so the parameter is not read for a foreign set. On refusal
    // neither the setting nor the listener has been touched.
    if (getSelectedParameterSetId() != 0 || !qel::main::CommandParameters(*this).read(AutomatedParameter, on))
        refuse();
    qelSettings()->setValue(AutomatedReports::SettingsKey, on);
    // The preset dates from construction; without this an existing command would go on offering
    // the old value.
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(flagText(on));
    AutomatedReports::instance().setActive(on);
    announceChange();
}

// "setdipdirectionstyle" ------------------------------------------------------------------

const QString SetDipDirectionStyle::CommandName = QStringLiteral("setdipdirectionstyle");
const QString SetDipDirectionStyle::SettingsKey = QStringLiteral("settings/dipdirectionstyle");
bool SetDipDirectionStyle::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetDipDirectionStyle::create);

qel::main::Command *SetDipDirectionStyle::create()
{
    return new SetDipDirectionStyle();
}

SetDipDirectionStyle::SetDipDirectionStyle()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Sets the style for the output of the DIP-Direction"),
                                                       CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Diagram"), 10,
                                                          CommandName, tr("Set DIP-Direction style"))),
      mp_StyleChooser(new qel::main::ComboBoxParameterPanelFactory(styleTable()))
{
    qel::main::ParameterSet set(0, StyleParameter);
    // The parameter gets a bare pointer to the chooser factory, while this command keeps ownership
    // through mp_StyleChooser.
    auto *parameter = new qel::main::Parameter<int>(StyleParameter, QStringLiteral("0(-180-+180), 1(0-360)"), QString(),
                                                    true, mp_StyleChooser.get());
    // With nothing stored, value() falls back to 0 and the preset is "-180° - +180°". A stored 5
    // has no label and gives an empty preset.
    parameter->setDefaultParameterForDefaultGUI(styleTable().key(qelSettings()->value(SettingsKey, 0).toInt()));
    set.addParameter(parameter);
    addParameterSet(set);
    m_CommandExecution = InApplicationThread;
}

// Defined here because the header only forward-declares the panel factory, and unique_ptr needs
// the complete type to delete it.
SetDipDirectionStyle::~SetDipDirectionStyle() = default;

void SetDipDirectionStyle::execute()
{
    // Starts outside the accepted range. A number that reads well but is not in the table, such as
    // 2, is refused like unreadable input.
    int style = -1;
    if (getSelectedParameterSetId() != 0 || !qel::main::CommandParameters(*this).read(StyleParameter, style)
        || (style != 0 && style != 1))
        refuse();
    qelSettings()->setValue(SettingsKey, style);
    // The check above leaves only 0 and 1, so key() always finds a label here: 1 gives "0° -
    // +360°".
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(styleTable().key(style));
    announceChange();
}

} // namespace diagram
} // namespace commands
} // namespace qel
