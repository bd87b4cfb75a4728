/*
 * Shows which abortable commands are running and lets the user stop them. The processor's signals
 * lead to refresh, which rebuilds text, button and menu from a new list each time, so no state has
 * to be kept in step except the latest run's serial. Stopping goes back to the processor by
 * serial.
 */
#include "kernel/main/app/RunningCommandsControl.h"

#include "kernel/main/commands/CommandProcessor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace qel {
namespace main {

namespace {

QString described(const CommandProcessor::RunningCommand &run)
{
    return run.text.isEmpty() ? QStringLiteral("'%1'").arg(run.scriptName)
                              : QStringLiteral("'%1' (%2)").arg(run.scriptName, run.text);
}

} // namespace

RunningCommandsControl::RunningCommandsControl(QWidget *parent)
    : QWidget(parent), mp_Text(new QLabel(this)), mp_Stop(new QToolButton(this)), mp_Menu(new QMenu(this))
{
    setObjectName(QStringLiteral("RunningCommands"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Text);
    layout->addWidget(mp_Stop);
    mp_Stop->setObjectName(QStringLiteral("StopCommand"));
    mp_Stop->setText(tr("Stop"));
    mp_Stop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    mp_Stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(mp_Stop, &QToolButton::clicked, this, [this] {
        // Zero means that no run is shown, so the click has nothing to stop.
        if (m_Latest)
            CommandProcessor::getInstance()->abortRun(m_Latest);
    });
    setVisible(false);
    // The processor hands the runs' changes and texts to this thread, the latest since its
    // last delivery.
    CommandProcessor *processor = CommandProcessor::getInstance();
    connect(processor, &CommandProcessor::runningCommandsShown, this, &RunningCommandsControl::refresh);
    // A hidden control has no abortable run to describe, so text changes alone need no refresh; a
    // new run arrives through the other signal.
    connect(processor, &CommandProcessor::commandTextShown, this, [this] {
        if (isVisible())
            refresh();
    });
    // Picks up commands that were already running before the signals were connected.
    refresh();
}

void RunningCommandsControl::refresh()
{
    std::vector<CommandProcessor::RunningCommand> runs = CommandProcessor::getInstance()->runningCommands();
    // Removing the others keeps the order of the rest, on which taking the last entry as the
    // latest run depends.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const CommandProcessor::RunningCommand &run) {
                   return !run.abortable;
               }),
               runs.end());
    if (runs.empty()) {
        m_Latest = 0;
        mp_Menu->clear();
        setVisible(false);
        return;
    }
    const CommandProcessor::RunningCommand &latest = runs.back();
    m_Latest = latest.serial;
    // With three runs the text names the latest "and 2 more".
    mp_Text->setText(runs.size() == 1 ? tr("Running: %1").arg(described(latest))
                                      : tr("Running: %1 and %2 more").arg(described(latest)).arg(runs.size() - 1));
    mp_Stop->setToolTip(tr("Stop '%1'").arg(latest.scriptName));
    mp_Menu->clear();
    if (runs.size() > 1) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            // The serial is copied into the menu action because the list of runs is gone when the
            // user clicks.
            const quint64 serial = run->serial;
            mp_Menu->addAction(tr("Stop %1").arg(described(*run)),
                               [serial] { CommandProcessor::getInstance()->abortRun(serial); });
        }
        mp_Stop->setMenu(mp_Menu);
        // The button's main part still stops the latest run; only its arrow opens the menu.
        mp_Stop->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        mp_Stop->setMenu(nullptr);
    }
    setVisible(true);
}

} // namespace main
} // namespace qel
