/*
 * Lets a script line or the settings form change two stored application values. The constructor
 * fills the form from the stored values; execute reads the input by the same parameter names,
 * checks it, stores it and announces the change. A refusal throws, so the steps after it are
 * skipped and the old settings stay.
 */
#include "dunmire/commands/SetIndentationSettings.h"

#include "dunmire/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QSettings>

namespace qel {
namespace commands {
namespace indentation {

namespace {
const QString ShowOnlyLastParameter = QStringLiteral("Show only last Refine result");
const QString StoredResultsParameter = QStringLiteral("Number of stored results");

// Writes the flag the way the parameter's description offers it: 1 for true, 0 for false.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

const QString SetIndentationSettings::CommandName = QStringLiteral("setindentationsettings");

qel::main::Command *SetIndentationSettings::create()
{
    return new SetIndentationSettings();
}

SetIndentationSettings::SetIndentationSettings()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Sets the indentation settings"), CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu,
                                                          tr("Indentation"), 10, CommandName,
                                                          tr("Indentation settings")))
{
    qel::main::ParameterSet set(0, QStringLiteral("Indentation"));
    auto *showOnlyLast = new qel::main::Parameter<bool>(ShowOnlyLastParameter, QStringLiteral("0=false, 1=true"),
                                                        QString(), true);
    // The second argument of value() counts only while the key is absent, so without stored
    // settings the form shows 1 here and 50 below.
    showOnlyLast->setDefaultParameterForDefaultGUI(flagText(qelSettings()->value(ShowOnlyLastRefineResultKey, true).toBool()));
    set.addParameter(showOnlyLast);
    auto *stored = new qel::main::Parameter<int>(StoredResultsParameter,
                                                 QStringLiteral("all other results will be delted, -1 store all results"),
                                                 QString(), true);
    stored->setDefaultParameterForDefaultGUI(QString::number(qelSettings()->value(NumberOfStoredResultsKey, 50).toInt()));
    set.addParameter(stored);
    addParameterSet(set);
}

SetIndentationSettings::~SetIndentationSettings() = default;

void SetIndentationSettings::execute()
{
    bool showOnlyLast = true;
    int stored = 50;
    const qel::main::CommandParameters parameters(*this);
    // The order of the tests matters: front() is reached only when the list is not empty, and the
    // size test guarantees that indices 0 and 1 exist further down.
    if (getSelectedParameterSetId() != 0 || getParameterSets().empty()
        || getParameterSets().front().getParameterList().size() != 2 || !parameters.read(ShowOnlyLastParameter, showOnlyLast)
        || !parameters.read(StoredResultsParameter, stored))
        refuse(QStringLiteral("Parameter failure"));
    // -1, 1 and 50 pass, while 0 and -2 are refused before the first setValue, so no half of the
    // input is stored.
    if (stored < -1 || stored == 0)
        refuse(QStringLiteral("The number to store results must be -1 or greater then zero"));
    qelSettings()->setValue(ShowOnlyLastRefineResultKey, showOnlyLast);
    qelSettings()->setValue(NumberOfStoredResultsKey, stored);
    // The form texts were set when the command was built and would go on showing the old values;
    // the indices follow the order of addParameter in the constructor.
    qel::main::ParameterSet &set = getParameterSets().front();
    set.getParameter(0)->setDefaultParameterForDefaultGUI(flagText(showOnlyLast));
    set.getParameter(1)->setDefaultParameterForDefaultGUI(QString::number(stored));
    announceChange();
}

} // namespace indentation
} // namespace commands
} // namespace qel
