/*
 * Puts a "Settings" entry into the "Project" menu and hands the work to the framework's
 * viewsettings command instead of opening a view itself. Two global events switch the entry off
 * and on as the settings are locked and unlocked. The handlers belong to the instance and are
 * removed with it.
 */
#include "harrowby/commands/ViewProjectSettings.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"

#include <QIcon>
#include <QObject>

namespace qel {
namespace commands {
namespace project {

const QString ViewProjectSettings::CommandName = QStringLiteral("viewprojectsettings");
// Defined after CommandName, which the constructor needs if the registration creates a command
// right away.
bool ViewProjectSettings::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ViewProjectSettings::create);

qel::main::Command *ViewProjectSettings::create()
{
    return new ViewProjectSettings();
}

ViewProjectSettings::ViewProjectSettings()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Views the project settings"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, QObject::tr("Project"), 110,
                                                  CommandName, QStringLiteral("Settings"),
                                                  QIcon(QStringLiteral(":/image/settings.png"))))
{
    m_CommandExecution = InApplicationThread;
    addParameterSet(qel::main::ParameterSet(0));
    auto *events = qel::main::EventManager::getInstance();
    // The lambdas capture this; passing this as the owner as well lets the destructor remove both
    // with one call.
    events->registerEventFunction(qel::events::global::SETTINGS_LOCKED,
                                  [this](qel::main::Event *) { disableCommand(true); }, this);
    events->registerEventFunction(qel::events::global::SETTINGS_UNLOCKED,
                                  [this](qel::main::Event *) { disableCommand(false); }, this);
}

ViewProjectSettings::~ViewProjectSettings()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void ViewProjectSettings::execute()
{
    const QString line = QStringLiteral("viewsettings(Settings)");
    // A false result means that the command could not be run. The log entry names the command line
    // for the maintainer, while the user gets a plain sentence, provided there is an output
    // console.
    if (!qel::main::Overseer::getInstance()->executeCommand(line, InApplicationThread, false)) {
        QEL_LOG(qel::log::Warning, "Project", "The settings view is not available (%s)", qPrintable(line));
        if (auto *console = qel::main::Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(QObject::tr("The settings view is not available."));
    }
}

} // namespace project
} // namespace commands
} // namespace qel
