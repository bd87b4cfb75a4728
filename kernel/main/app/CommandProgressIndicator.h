#pragma once

#include "kernel/KernelExport.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace qel {
namespace main {

class Command;

/// The main window's sign that work is going on: the text and progress of the command
/// that last reported progress (a model being loaded, a project being saved), shown in
/// the status bar while at least one command reports progress and hidden when the last
/// of them has ended. A percentage of -1 shows a busy bar. A new command, a new text
/// and the end of a command show at once; a shown command's next percentages at most
/// ten times a second (a search reports every placement, and a redraw each time would
/// cost more than the work). What it shows changes at once, but is painted at most ten
/// times a second (never inside the slot: a peer runs every point as a command of its own,
/// whose start, texts and end would each cost a paint); the last state is always painted.
/// Application thread; it follows the command processor's signals and never
/// dereferences the commands.
class KERNEL_EXPORT CommandProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CommandProgressIndicator(QWidget *parent = nullptr);

    QProgressBar *getProgressBar() const { return mp_Bar; }
    QLabel *getTextLabel() const { return mp_Text; }

private slots:
    void progressChanged(qel::main::Command *command, int percent);
    void textChanged(qel::main::Command *command, const QString &text);
    void commandFinished(qel::main::Command *command);

private:
    struct Running
    {
        const Command *command;
        int percent;
        QString text;
    };
    Running *find(const Command *command);
    void showLatest();
    /// Before a change of the shown widgets: paints wait for the end of the interval.
    void holdPaints();
    void paintHeld();

    static constexpr int PaintIntervalMs = 100;

    QList<Running> m_Running; ///< commands that reported progress, latest last
    QTimer m_Pending;         ///< the next showing of a shown command's percentage
    QTimer m_Painted;         ///< running for PaintIntervalMs after a paint was let through
    QLabel *mp_Text;
    QProgressBar *mp_Bar;
};

} // namespace main
} // namespace qel
