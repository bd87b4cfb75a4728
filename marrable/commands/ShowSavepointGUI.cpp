#include "marrable/commands/ShowSavepointGUI.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/app/Overseer.h"
#include "marrable/gui/SavepointGUI.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QPointer>

#include <atomic>

namespace qel {
namespace commands {
namespace history {

namespace {

const QString ScriptName = QStringLiteral("showsavepoints");

QPointer<QDockWidget> &dock()
{
    static QPointer<QDockWidget> theDock;
    return theDock;
}

std::atomic<int> &liveInstances()
{
    static std::atomic<int> count{0};
    return count;
}

/// Keeps the check mark of the command's menu action in step with the dock, also when
/// the dock is closed with its own button. Lives in the dock, so it outlives every run.
class DockVisibilityWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            setChecked(event->type() == QEvent::Show);
        return QObject::eventFilter(watched, event);
    }

private:
    static void setChecked(bool checked)
    {
        qel::main::Command *primary = qel::main::CommandRegistry::getInstance()->getCommand(ScriptName);
        if (!primary || primary->getCommandGUIDescriptors().empty())
            return;
        primary->getCommandGUIDescriptors().front()->getQAction()->setChecked(checked);
    }
};

} // namespace

const bool ShowSavepointGUI::s_Registered = qel::main::ModuleFactory::registerPrimaryCommand(
    []() -> qel::main::Command * { return static_cast<qel::main::Command *>(new ShowSavepointGUI()); });

ShowSavepointGUI::ShowSavepointGUI()
    : Command(new qel::main::CommandDescriptor(QObject::tr("Shows a GUI to manage savepoints"), ScriptName),
              new qel::main::CommandGUIDescriptor(2, QObject::tr("GENERAL"), 0, ScriptName, QObject::tr("Show savepoints"),
                                                  QIcon(QStringLiteral(":/marrable/image/showsavepoints.png"))))
{
    m_CommandExecution = InApplicationThread;
    // Checkable from the start, so the menu shows the entry as a switch before its first run.
    getCommandGUIDescriptors().front()->setCheckable(true);
    ++liveInstances();
}

ShowSavepointGUI::~ShowSavepointGUI()
{
    // Runs get copies of the command; the dock goes with the last instance.
    if (--liveInstances() == 0 && dock())
        delete dock().data();
}

void ShowSavepointGUI::execute()
{
    if (!dock()) {
        QDockWidget *created = qel::main::Overseer::getInstance()->registerDockWidget(QObject::tr("Savepoints"),
                                                                                      Qt::RightDockWidgetArea);
        if (!created)
            return;
        created->setWidget(new qel::gui::history::SavepointGUI());
        if (!getCommandGUIDescriptors().empty())
            created->installEventFilter(new DockVisibilityWatcher(created));
        created->hide();
        dock() = created;
    }
    // Only a dock the user can see is hidden; one that is closed, tabbed behind another
    // dock or not shown for any other reason is shown and brought to the front.
    if (dock()->isVisible()) {
        dock()->hide();
    } else {
        dock()->show();
        dock()->raise();
    }
}

} // namespace history
} // namespace commands
} // namespace qel
