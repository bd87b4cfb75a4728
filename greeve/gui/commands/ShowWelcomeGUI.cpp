#include "greeve/gui/commands/ShowWelcomeGUI.h"

#include "greeve/commands/WelcomeSettings.h"
#include "greeve/gui/WelcomeGUI.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>

namespace qel {
namespace commands {
namespace welcome {

namespace {
const char *const Category = "Welcome";
}

const QString ShowWelcomeGUI::CommandName = QStringLiteral("showwelcomegui");
bool ShowWelcomeGUI::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ShowWelcomeGUI::create);

qel::main::Command *ShowWelcomeGUI::create()
{
    return new ShowWelcomeGUI();
}

ShowWelcomeGUI::ShowWelcomeGUI()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Shows the welcome GUI"), CommandName))
{
    m_CommandExecution = InApplicationThread;
}

ShowWelcomeGUI::~ShowWelcomeGUI() = default;

bool ShowWelcomeGUI::startedWithoutArguments(const QStringList &arguments, const QString &applicationFilePath)
{
    int count = arguments.size();
    if (count > 0
        && QFileInfo(arguments.first()).absoluteFilePath().toLower()
               == QFileInfo(applicationFilePath).absoluteFilePath().toLower())
        --count;
    return count <= 0;
}

void ShowWelcomeGUI::execute()
{
    // Each way out is logged: a window that does not come up says why.
    if (qelSettings()->value(DoNotShowKey, false).toBool()) {
        QEL_LOG(qel::log::Information, Category, "\"Don't show at startup\" is ticked: the welcome window is not shown");
        return;
    }
    if (!startedWithoutArguments(QCoreApplication::arguments(), QCoreApplication::applicationFilePath())) {
        QEL_LOG(qel::log::Information, Category, "Started with arguments: the welcome window is not shown");
        return;
    }
    if (qel::main::Overseer::isHeadless()) {
        QEL_LOG(qel::log::Information, Category, "No screen: the welcome window is not shown");
        return;
    }
    // The window is a widget and lives on the application thread. At start-up it is
    // shown while the modules start, before the main window: it stays above that.
    qel::util::WorkerDelegate::invokeSync([] {
        auto *window = new qel::gui::welcome::WelcomeGUI();
        window->keepAbove(qel::main::Overseer::getInstance()->getMainWindow());
        window->show();
    });
}

} // namespace welcome
} // namespace commands
} // namespace qel
