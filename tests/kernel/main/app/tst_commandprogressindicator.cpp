#include "kernel/main/app/CommandProgressIndicator.h"
#include "kernel/main/app/RunningCommandsControl.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandProcessor.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtTest>

#include <QThread>

#include <atomic>
#include <memory>

using qel::main::Command;
using qel::main::CommandProcessor;
using qel::main::CommandProgressIndicator;
using qel::main::RunningCommandsControl;

// The indicator only compares command pointers; these are never dereferenced.
static Command *fake(quintptr id)
{
    return reinterpret_cast<Command *>(id);
}

/// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

/// An indicator in a shown window, showing a command that waits for remote data, its bar's
/// paints counted from the moment nothing is pending any more (settle).
struct ShownIndicator
{
    ShownIndicator(quintptr command, int percent) : m_Command(command), m_Percent(percent)
    {
        auto *layout = new QVBoxLayout(&window);
        indicator = new CommandProgressIndicator(&window);
        layout->addWidget(indicator);
        window.resize(400, 60);
    }
    /// Shows the window and the command; false if the window or the bar's paint never came.
    bool settle()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        bar = std::make_unique<PaintCounter>(indicator->getProgressBar());
        CommandProcessor *processor = CommandProcessor::getInstance();
        emit processor->commandProgressChanged(fake(m_Command), m_Percent);
        emit processor->commandTextChanged(fake(m_Command), QStringLiteral("Waiting for remote data"));
        if (!QTest::qWaitFor([this] { return indicator->isVisible() && bar->paints > 0; })) // shown and painted
            return false;
        QTest::qWait(150); // nothing pending any more
        bar->paints = 0;
        return true;
    }

    QWidget window;
    CommandProgressIndicator *indicator = nullptr; ///< owned by the window
    std::unique_ptr<PaintCounter> bar;

private:
    quintptr m_Command;
    int m_Percent;
};

/// Counts the queued calls the application thread runs (on any of its objects).
class QueuedCallCounter : public QObject
{
public:
    QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int calls = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

/// A step's own command (a trajectory runs a detection pass as one): it reports a text.
class StepCommand : public Command
{
public:
    StepCommand() : Command(new qel::main::CommandDescriptor(QStringLiteral("one step"), QStringLiteral("step"))) {}
    void execute() override { updateText(QStringLiteral("detecting")); }
};

/// Reports a percentage and a text at every one of its steps and runs a command for each,
/// as a trajectory does, then waits until released.
class EveryStepReporter : public Command
{
public:
    static constexpr int Steps = 20000;
    EveryStepReporter() : Command(new qel::main::CommandDescriptor(QStringLiteral("reports"), QStringLiteral("stepper")))
    {
        m_Abortable = true;
        m_CommandExecution = InOwnThread;
        getFuture()->setWait(true);
    }
    void execute() override
    {
        for (int step = 1; step <= Steps; ++step) {
            updateProcessed(step * 100 / Steps);
            updateText(QStringLiteral("step %1").arg(step));
            if (step % 10 == 0)
                CommandProcessor::getInstance()->processCommand(new StepCommand, Synchronous);
        }
        reported.store(true);
        while (!released.load() && !isAborted())
            QThread::msleep(2);
    }
    std::atomic<bool> reported{false};
    std::atomic<bool> released{false};
};

class TestCommandProgressIndicator : public QObject
{
    Q_OBJECT

private slots:
    // While the application thread is busy, a command reports a percentage and a text at
    // every one of its many steps and runs a command for many: what waits for that thread
    // is one delivery of the latest reports and runs, not a queued call per report, run
    // and view; the views show the latest.
    void reportsWhileTheApplicationThreadIsBusyLeaveOneDelivery()
    {
        QWidget window;
        auto *indicator = new CommandProgressIndicator(&window);
        auto *control = new RunningCommandsControl(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        std::unique_ptr<EveryStepReporter> command(new EveryStepReporter);
        QVERIFY(CommandProcessor::getInstance()->processCommand(command.get(), Command::InOwnThread));
        // Busy: no event is handled until the command has reported all its steps.
        while (!command->reported.load())
            QThread::msleep(1);
        QueuedCallCounter counter;
        QCoreApplication::processEvents();
        QVERIFY2(counter.calls <= 5, qPrintable(QStringLiteral("%1 queued calls").arg(counter.calls)));
        QCOMPARE(indicator->getTextLabel()->text(), QStringLiteral("step %1").arg(EveryStepReporter::Steps));
        QCOMPARE(indicator->getProgressBar()->value(), 100);
        QVERIFY(control->findChild<QLabel *>()->text().contains(QStringLiteral("step %1").arg(EveryStepReporter::Steps)));

        command->released.store(true);
        QVERIFY(command->getFuture()->wait(10000));
        QTRY_VERIFY(indicator->isHidden());
    }

    // Two loads in turn: the latest one shows, the bar stays until both have ended, and a
    // command that reports only text never shows it.
    void followsTheCommandsThatReportProgress()
    {
        CommandProgressIndicator indicator;
        CommandProcessor *processor = CommandProcessor::getInstance();
        auto settle = [] { QCoreApplication::processEvents(); };

        emit processor->commandTextChanged(fake(8), QStringLiteral("only text"));
        settle();
        QVERIFY(indicator.isHidden());

        emit processor->commandProgressChanged(fake(16), 10);
        emit processor->commandTextChanged(fake(16), QStringLiteral("Loading a"));
        settle();
        QVERIFY(!indicator.isHidden());
        QCOMPARE(indicator.getProgressBar()->value(), 10);
        QCOMPARE(indicator.getTextLabel()->text(), QStringLiteral("Loading a"));

        emit processor->commandProgressChanged(fake(32), -1);
        emit processor->commandTextChanged(fake(32), QStringLiteral("Loading b"));
        settle();
        QCOMPARE(indicator.getProgressBar()->maximum(), 0); // busy
        QCOMPARE(indicator.getTextLabel()->text(), QStringLiteral("Loading b"));

        emit processor->commandFinished(fake(32), QStringLiteral("loadmodel"), 0);
        settle();
        QVERIFY(!indicator.isHidden());
        QCOMPARE(indicator.getTextLabel()->text(), QStringLiteral("Loading a"));
        QCOMPARE(indicator.getProgressBar()->value(), 10);

        emit processor->commandFinished(fake(16), QStringLiteral("loadmodel"), 0);
        settle();
        QVERIFY(indicator.isHidden());
    }

    // A search reports every placement: the bar catches up with the last percentage, and a
    // change between busy and a percentage shows at once.
    void manyPercentagesEndOnTheLast()
    {
        CommandProgressIndicator indicator;
        CommandProcessor *processor = CommandProcessor::getInstance();
        emit processor->commandProgressChanged(fake(64), 0);
        emit processor->commandTextChanged(fake(64), QStringLiteral("Searching"));
        QCoreApplication::processEvents();
        QVERIFY(!indicator.isHidden());
        for (int percent = 1; percent <= 73; ++percent)
            emit processor->commandProgressChanged(fake(64), percent);
        QTRY_COMPARE(indicator.getProgressBar()->value(), 73);

        emit processor->commandProgressChanged(fake(64), -1);
        QCoreApplication::processEvents();
        QCOMPARE(indicator.getProgressBar()->maximum(), 0);
        emit processor->commandProgressChanged(fake(64), 80);
        QCoreApplication::processEvents();
        QCOMPARE(indicator.getProgressBar()->maximum(), 100);
        QCOMPARE(indicator.getProgressBar()->value(), 80);

        emit processor->commandProgressChanged(fake(64), 90);
        emit processor->commandFinished(fake(64), QStringLiteral("startindentation"), 0);
        QCoreApplication::processEvents();
        QVERIFY(indicator.isHidden());
    }

    // A peer runs every point as a command of its own: a new command, its texts, its end
    // and the next percentage of the one before arrive together. The slots change what is
    // shown without painting; the window's next paint shows the last state.
    void paintsWithTheWindowNotInsideTheSlots()
    {
        ShownIndicator shown(128, 10);
        QVERIFY(shown.settle());
        CommandProgressIndicator *indicator = shown.indicator;
        PaintCounter &bar = *shown.bar;
        CommandProcessor *processor = CommandProcessor::getInstance();

        const struct
        {
            quintptr command;
            int percent; // -2: the command ends
        } steps[] = {{256, -1}, {256, 0}, {256, 40}, {256, -2}, {128, 30}, {512, -1}, {512, -2}};
        for (const auto &step : steps) {
            if (step.percent == -2) {
                emit processor->commandFinished(fake(step.command), QStringLiteral("localgridworker"), 0);
            } else {
                emit processor->commandProgressChanged(fake(step.command), step.percent);
                emit processor->commandTextChanged(fake(step.command), QStringLiteral("Executing local job"));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the slots only
        QCOMPARE(bar.paints, 0);
        QTRY_VERIFY(bar.paints > 0);
        QCOMPARE(indicator->getTextLabel()->text(), QStringLiteral("Executing local job"));
        QCOMPARE(indicator->getProgressBar()->maximum(), 100);
        QCOMPARE(indicator->getProgressBar()->value(), 30);

        emit processor->commandFinished(fake(128), QStringLiteral("gridclient"), 0);
        QTRY_VERIFY(indicator->isHidden());
    }

    // Points in quick succession, each in event-loop turns of its own: at most one paint
    // per tenth of a second (and the one that started it), and the last state painted.
    void quickChangesPaintedAtMostTenTimesASecond()
    {
        ShownIndicator shown(1024, 0);
        QVERIFY(shown.settle());
        CommandProgressIndicator *indicator = shown.indicator;
        PaintCounter &bar = *shown.bar;
        CommandProcessor *processor = CommandProcessor::getInstance();

        QElapsedTimer clock;
        clock.start();
        const int points = 40;
        for (int point = 1; point <= points; ++point) {
            const quintptr run = 2048 + quintptr(point);
            emit processor->commandProgressChanged(fake(1024), point);
            emit processor->commandTextChanged(fake(1024), QStringLiteral("Executing local job"));
            QCoreApplication::processEvents();
            emit processor->commandProgressChanged(fake(run), -1);
            emit processor->commandTextChanged(fake(run), QStringLiteral("Detecting"));
            QCoreApplication::processEvents();
            emit processor->commandFinished(fake(run), QStringLiteral("localgridworker"), 0);
            QCoreApplication::processEvents();
            emit processor->commandTextChanged(fake(1024), QStringLiteral("Waiting for remote data"));
            QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        QTRY_COMPARE(indicator->getProgressBar()->value(), points);
        QTest::qWait(250); // the held paint comes
        QVERIFY2(bar.paints <= 2 + elapsed / 100 + 1,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(bar.paints).arg(elapsed)));
        QVERIFY(bar.paints > 0);
        QVERIFY(indicator->updatesEnabled()); // nothing held any more
        QCOMPARE(indicator->getTextLabel()->text(), QStringLiteral("Waiting for remote data"));

        emit processor->commandFinished(fake(1024), QStringLiteral("gridclient"), 0);
        QTRY_VERIFY(indicator->isHidden());
    }
};

QTEST_MAIN(TestCommandProgressIndicator)
#include "tst_commandprogressindicator.moc"
