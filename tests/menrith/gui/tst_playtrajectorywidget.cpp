// The play-back's widget: its Pause button is enabled while the play-back runs and holds
// and releases it; the framework's stop ends it, paused or not.
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/panels/DefaultCommandWidget.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/play/PlayTrajectory.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/PlayTrajectoryWidget.h"
#include "menrith/results/TrajectoryInfo.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

using qel::commands::trajectory::PlayTrajectory;
using qel::trajectory::TrajectoryHandler;

// Drives one play-back from its command text to its end through the widget the command hands out.
// The trajectory points are set once on the shared handler before the test starts the command
// through the processor, and each button click is checked against the command's own state. Start
// and end are polled with timeouts, because neither is assumed to be reached when a call returns.
class TestPlayTrajectoryWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
        TrajectoryHandler::getInstance()->getTrajectoryInfo()->setPoints(&points);
    }

    void cleanupTestCase()
    {
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    void pauseHoldsAndStopEndsThePlayBack()
    {
        auto *command = dynamic_cast<PlayTrajectory *>(
            qel::main::SimpleCommandInterpreter::interpret(QStringLiteral("playtrajectory(1,1)")));
        QVERIFY(command);
        // The test owns the widget, while the command stays a raw pointer that goes to the
        // processor. The widget is fetched before the start so that the disabled Pause button can
        // be seen first.
        std::unique_ptr<QWidget> widget(command->getCommandWidget());
        auto *play = dynamic_cast<qel::gui::trajectory::PlayTrajectoryWidget *>(widget.get());
        QVERIFY(play);
        QPushButton *pause = play->getPauseButton();
        QVERIFY(pause->isCheckable());
        QVERIFY(!pause->isEnabled());

        QVERIFY(qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode()));
        QTRY_VERIFY_WITH_TIMEOUT(pause->isEnabled(), 30000);
        // An enabled button does not say which command is playing, so wait until running() names
        // this one.
        QTRY_VERIFY_WITH_TIMEOUT(PlayTrajectory::running() == command, 30000);
        pause->click();
        QVERIFY(command->isPaused());
        pause->click();
        QVERIFY(!command->isPaused());
        // The third click leaves the play-back held, which the stop below needs.
        pause->click();
        QVERIFY(command->isPaused());

        // The stop button while paused: the play-back ends, the pause with it.
        QVERIFY(play->getStopButton()->isEnabled());
        play->getStopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(qel::main::CommandProcessor::getInstance()->waitForIdle(0), 30000);
        QVERIFY(!PlayTrajectory::running());
        QTRY_VERIFY_WITH_TIMEOUT(!pause->isEnabled(), 30000);
    }
};

QTEST_MAIN(TestPlayTrajectoryWidget)
#include "tst_playtrajectorywidget.moc"
