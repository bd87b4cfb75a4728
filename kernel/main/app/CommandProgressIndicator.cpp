#include "kernel/main/app/CommandProgressIndicator.h"

#include "kernel/main/commands/CommandProcessor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace qel {
namespace main {

CommandProgressIndicator::CommandProgressIndicator(QWidget *parent)
    : QWidget(parent), mp_Text(new QLabel(this)), mp_Bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("CommandProgress"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Text);
    layout->addWidget(mp_Bar);
    mp_Bar->setRange(0, 100);
    mp_Bar->setMaximumWidth(200);
    setVisible(false);
    m_Pending.setSingleShot(true);
    m_Pending.setInterval(100);
    connect(&m_Pending, &QTimer::timeout, this, &CommandProgressIndicator::showLatest);
    m_Painted.setSingleShot(true);
    m_Painted.setInterval(PaintIntervalMs);
    connect(&m_Painted, &QTimer::timeout, this, &CommandProgressIndicator::paintHeld);
    // The processor hands the commands' reports and ends to this thread, the latest of
    // each since its last delivery.
    CommandProcessor *processor = CommandProcessor::getInstance();
    connect(processor, &CommandProcessor::commandProgressShown, this, &CommandProgressIndicator::progressChanged);
    connect(processor, &CommandProcessor::commandTextShown, this, &CommandProgressIndicator::textChanged);
    connect(processor, &CommandProcessor::commandEndShown, this, &CommandProgressIndicator::commandFinished);
}

CommandProgressIndicator::Running *CommandProgressIndicator::find(const Command *command)
{
    for (Running &running : m_Running)
        if (running.command == command)
            return &running;
    return nullptr;
}

void CommandProgressIndicator::progressChanged(Command *command, int percent)
{
    Running *running = find(command);
    if (!running) {
        m_Running.append(Running{command, percent, QString()});
    } else {
        const bool shownBusy = (running->percent < 0) == (percent < 0);
        running->percent = percent;
        // Only the value of what is shown changes: shown with the next tick.
        if (shownBusy && !isHidden() && running == &m_Running.last()) {
            if (!m_Pending.isActive())
                m_Pending.start();
            return;
        }
    }
    showLatest();
}

void CommandProgressIndicator::textChanged(Command *command, const QString &text)
{
    // Text alone (a status line without progress) is not shown here.
    if (Running *running = find(command)) {
        running->text = text;
        showLatest();
    }
}

void CommandProgressIndicator::commandFinished(Command *command)
{
    for (int i = 0; i < m_Running.size(); ++i) {
        if (m_Running[i].command == command) {
            m_Running.removeAt(i);
            break;
        }
    }
    showLatest();
}

void CommandProgressIndicator::showLatest()
{
    m_Pending.stop();
    if (m_Running.isEmpty()) {
        setVisible(false);
        return;
    }
    const Running &latest = m_Running.last();
    const bool busy = latest.percent < 0;
    const bool barChanges = mp_Bar->maximum() != (busy ? 0 : 100) || (!busy && mp_Bar->value() != latest.percent);
    if (isHidden())
        setUpdatesEnabled(true); // shown with its state at its first paint
    else if (barChanges || mp_Text->text() != latest.text)
        holdPaints();
    mp_Text->setText(latest.text);
    if (barChanges) {
        // QProgressBar paints at once (repaint()) when its range or value changes; held
        // back, it is painted with the next paint (enabling calls update()). While this
        // widget holds its paints, the bar's are held with them.
        const bool own = updatesEnabled();
        if (own)
            mp_Bar->setUpdatesEnabled(false);
        if (busy) {
            mp_Bar->setRange(0, 0);
        } else {
            mp_Bar->setRange(0, 100);
            mp_Bar->setValue(latest.percent);
        }
        if (own)
            mp_Bar->setUpdatesEnabled(true);
    }
    setVisible(true);
}

void CommandProgressIndicator::holdPaints()
{
    // The first change after a quiet spell is painted with the next paint; the ones of the
    // next PaintIntervalMs wait for its end and are painted together.
    if (!m_Painted.isActive())
        m_Painted.start();
    else if (updatesEnabled())
        setUpdatesEnabled(false);
}

void CommandProgressIndicator::paintHeld()
{
    if (updatesEnabled())
        return;
    setUpdatesEnabled(true); // update(): one paint of what changed meanwhile
    m_Painted.start();
}

} // namespace main
} // namespace qel
