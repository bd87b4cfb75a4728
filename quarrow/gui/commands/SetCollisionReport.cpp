/*
 * Runs a modal wizard as an application command and stores its result as a setting. Initialising a
 * static flag hands create() to the module factory, which gets a new command object from it, with
 * descriptors that supply the name, menu place and icon. execute() reaches the settings by one
 * path only: someone is present and the dialog was accepted.
 */
#include "quarrow/gui/commands/SetCollisionReport.h"

#include "quarrow/gui/ReportWizard.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"

#include <QIcon>
#include <QSettings>

namespace qel {
namespace commands {
namespace diagram {

const QString SetCollisionReport::CommandName = QStringLiteral("setcollisionreport");
const QString SetCollisionReport::TemplateKey = QStringLiteral("settings/reporttemplate");
// Keep this below CommandName: the statics of one source file are initialised from top to bottom,
// and create() builds descriptors from that name.
bool SetCollisionReport::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetCollisionReport::create);

qel::main::Command *SetCollisionReport::create()
{
    return new SetCollisionReport();
}

SetCollisionReport::SetCollisionReport()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Shows the collision report wizard"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, QStringLiteral("Tools"), 95,
                                                  CommandName, QStringLiteral("Report Wizard"),
                                                  QIcon(QStringLiteral(":/quarrow/image/report_wizard.png"))))
{
    // The wizard is a widget with its own event loop, and Qt allows widgets only in the
    // application's main thread.
    m_CommandExecution = InApplicationThread;
    m_Abortable = false;
}

SetCollisionReport::~SetCollisionReport() = default;

void SetCollisionReport::execute()
{
    if (qel::main::Overseer::isUnattended()) {
        QEL_LOG(2000, "Diagram", "The report wizard needs someone at the screen");
        return;
    }
    qel::gui::diagram::ReportWizard wizard;
    if (wizard.exec() != QDialog::Accepted)
        return; // the template stays as it was
    qelSettings()->setValue(TemplateKey, wizard.templateText());
}

} // namespace diagram
} // namespace commands
} // namespace qel
