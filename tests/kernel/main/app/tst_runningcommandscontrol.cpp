// The main window's stop control: it shows the commands a user may stop while they run,
// its button stops the latest, its menu each of several, and it hides once none runs.
#include "kernel/main/app/RunningCommandsControl.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandProcessor.h"

#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>

using qel::main::Command;
using qel::main::CommandProcessor;
using qel::main::Future;
using qel::main::RunningCommandsControl;

namespace {

/// Runs until it is stopped, or, when it may not be stopped, until the test releases it.
class UntilStopped : public Command
{
public:
    UntilStopped(const QString &name, bool abortable)
        : Command(new qel::main::CommandDescriptor(QStringLiteral("runs until stopped"), name))
    {
        m_Abortable = abortable;
        m_CommandExecution = InOwnThread;
        getFuture()->setWait(true);
    }
    void execute() override
    {
        updateText(QStringLiteral("working"));
        while (!isAborted() && !released.load())
            QThread::msleep(2);
    }
    std::atomic<bool> released{false};
};

std::unique_ptr<UntilStopped> start(const QString &name, bool abortable)
{
    std::unique_ptr<UntilStopped> command(new UntilStopped(name, abortable));
    CommandProcessor::getInstance()->processCommand(command.get(), Command::InOwnThread);
    return command;
}

} // namespace

class TestRunningCommandsControl : public QObject
{
    Q_OBJECT

private slots:
    void theStopButtonStopsTheRunningCommand()
    {
        QWidget window; // never shown: the control's own visibility is what counts
        auto *control = new RunningCommandsControl(&window);
        QVERIFY(control->isHidden());

        // A command that may not be stopped is not offered.
        std::unique_ptr<UntilStopped> fixed = start(QStringLiteral("fixedcommand"), false);
        QTRY_VERIFY(fixed->getFuture()->getState() & Future::Running);
        QCoreApplication::processEvents();
        QVERIFY(control->isHidden());

        std::unique_ptr<UntilStopped> recording = start(QStringLiteral("recordsomething"), true);
        QTRY_VERIFY(!control->isHidden());
        QTRY_VERIFY(control->getTextLabel()->text().contains(QStringLiteral("'recordsomething'")));
        control->getStopButton()->click();
        QVERIFY(recording->getFuture()->wait(30000));
        QVERIFY(recording->getFuture()->getState() & Future::Aborted);
        QTRY_VERIFY(control->isHidden());
        // Only the stopped one ended.
        QVERIFY(!fixed->getFuture()->hasEnded());
        fixed->released.store(true);
        QVERIFY(fixed->getFuture()->wait(30000));
        QVERIFY(fixed->getFuture()->getState() & Future::Finished);
        // A click after the end reaches nothing.
        control->getStopButton()->click();
    }

    void theMenuStopsEachOfSeveral()
    {
        QWidget window;
        auto *control = new RunningCommandsControl(&window);
        std::unique_ptr<UntilStopped> first = start(QStringLiteral("firstrun"), true);
        // The runs are listed by when they began on their threads: the second starts once
        // the first is running, so that "latest" is the second.
        QTRY_VERIFY(first->getFuture()->getState() & Future::Running);
        std::unique_ptr<UntilStopped> second = start(QStringLiteral("secondrun"), true);
        QTRY_VERIFY(control->getStopButton()->menu() && control->getStopButton()->menu()->actions().size() == 2);
        QVERIFY(control->getTextLabel()->text().contains(QStringLiteral("1 more")));
        // Latest first: the second entry stops the first run.
        const QList<QAction *> entries = control->getStopButton()->menu()->actions();
        QVERIFY(entries[1]->text().contains(QStringLiteral("'firstrun'")));
        entries[1]->trigger();
        QVERIFY(first->getFuture()->wait(30000));
        QVERIFY(first->getFuture()->getState() & Future::Aborted);
        QVERIFY(!second->getFuture()->hasEnded());
        QTRY_VERIFY(!control->getStopButton()->menu());
        QTRY_VERIFY(control->getTextLabel()->text().contains(QStringLiteral("'secondrun'")));
        control->getStopButton()->click();
        QVERIFY(second->getFuture()->wait(30000));
        QTRY_VERIFY(control->isHidden());
    }
};

QTEST_MAIN(TestRunningCommandsControl)
#include "tst_runningcommandscontrol.moc"
