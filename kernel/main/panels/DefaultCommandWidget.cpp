/*
 * Shows the text, progress and stop button of one command and follows its run along two routes:
 * the CommandProcessor's signals bring texts and percentages, while the command's future calls
 * update on a change of state. The thread changing the state may not be the widget's, so
 * mp_Command is read and cleared under m_CommandMutex, and widget changes caused by the future are
 * posted through WorkerDelegate.
 */
#include "kernel/main/panels/DefaultCommandWidget.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/WorkerDelegate.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace qel {
namespace main {

DefaultCommandWidget::DefaultCommandWidget(Command *command, QWidget *parent)
    : QWidget(parent), mp_Command(command), m_Abortable(command && command->isAbortable()),
      mp_Layout(new QGridLayout(this)), mp_Text(new QLabel(this)), mp_Progress(new QProgressBar(this)),
      mp_StopButton(new QPushButton(tr("Stop"), this))
{
    mp_Layout->addWidget(mp_Text, 0, 0);
    mp_Layout->addWidget(mp_Progress, 0, 1);
    mp_Layout->addWidget(mp_StopButton, 0, 2);
    mp_Progress->setRange(0, 100);
    mp_Progress->setValue(0);
    if (command) {
        mp_Text->setText(command->getText().isEmpty() ? command->getDescription() : command->getText());
        m_Future = command->getFuture();
        CommandProcessor *processor = CommandProcessor::getInstance();
        // The command pointer of the processor's signals serves as identity only.
        connect(processor, &CommandProcessor::commandTextShown, this,
                [this](Command *changed, const QString &text) {
                    if (changed == getCommand())
                        updateText(text);
                });
        connect(processor, &CommandProcessor::commandProgressShown, this, [this](Command *changed, int percent) {
            if (changed == getCommand())
                updateProcessed(percent);
        });
        if (m_Future)
            m_Future->attachObserver(this);
    }
    connect(mp_StopButton, &QPushButton::clicked, this, &DefaultCommandWidget::stopClicked);
    initStopButton();
}

DefaultCommandWidget::~DefaultCommandWidget()
{
    // Without this the future could call update on a destroyed widget.
    if (m_Future)
        m_Future->detachObserver(this);
}

Command *DefaultCommandWidget::getCommand() const
{
    std::lock_guard<std::mutex> lock(m_CommandMutex);
    return mp_Command;
}

void DefaultCommandWidget::update(util::VyrObservedClass *, void *data)
{
    const uint32_t state = data ? *static_cast<const uint32_t *>(data) : (m_Future ? m_Future->getState() : 0u);
    if (Future::isEndState(state)) {
        {
            // The processor may delete the command right after this notification.
            std::lock_guard<std::mutex> lock(m_CommandMutex);
            mp_Command = nullptr;
        }
        // Called after the lock is released, so an override can use getCommand, which takes the
        // same non-recursive mutex and by now answers null.
        commandFinished();
    } else if (state & Future::Running) {
        commandStarted();
    }
}

void DefaultCommandWidget::updateText(const QString &text)
{
    mp_Text->setText(text);
}

void DefaultCommandWidget::updateProcessed(int percent)
{
    // A range of 0 to 0 makes Qt show a busy bar; the next percentage from 0 up restores the
    // normal range, and 130 is shown as 100.
    if (percent < 0) {
        mp_Progress->setRange(0, 0);
    } else {
        mp_Progress->setRange(0, 100);
        mp_Progress->setValue(qBound(0, percent, 100));
    }
}

void DefaultCommandWidget::commandStarted()
{
    // The widget may be deleted before the posted function runs; the QPointer is then null and
    // nothing is touched.
    QPointer<DefaultCommandWidget> self(this);
    util::WorkerDelegate::post([self] {
        if (self)
            self->mp_StopButton->setEnabled(self->m_Abortable);
    });
}

void DefaultCommandWidget::commandFinished()
{
    QPointer<DefaultCommandWidget> self(this);
    util::WorkerDelegate::post([self] {
        if (!self)
            return;
        self->mp_StopButton->setEnabled(false);
        // The bar may still be in its busy state, so the range is restored first; it ends at 100
        // whichever end state was reached.
        self->mp_Progress->setRange(0, 100);
        self->mp_Progress->setValue(100);
    });
}

// The constructor's call reaches this version even when a subclass overrides it.
void DefaultCommandWidget::initStopButton()
{
    mp_StopButton->setVisible(m_Abortable);
    mp_StopButton->setEnabled(m_Abortable);
}

void DefaultCommandWidget::stopClicked()
{
    // The lock is held through abort so that update cannot clear the pointer, and the processor
    // delete the command, in the meantime.
    std::lock_guard<std::mutex> lock(m_CommandMutex);
    if (mp_Command)
        mp_Command->abort();
}

} // namespace main
} // namespace qel
