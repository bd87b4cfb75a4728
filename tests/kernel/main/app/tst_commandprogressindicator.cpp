#include "kernel/main/app/CommandProgressIndicator.h"
#include "kernel/main/commands/CommandProcessor.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

using qel::main::Command;
using qel::main::CommandProcessor;
using qel::main::CommandProgressIndicator;

// The indicator only compares command pointers; these are never dereferenced.
static Command *fake(quintptr id)
{
    return reinterpret_cast<Command *>(id);
}

class TestCommandProgressIndicator : public QObject
{
    Q_OBJECT

private slots:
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
};

QTEST_MAIN(TestCommandProgressIndicator)
#include "tst_commandprogressindicator.moc"
