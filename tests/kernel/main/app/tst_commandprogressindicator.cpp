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
};

QTEST_MAIN(TestCommandProgressIndicator)
#include "tst_commandprogressindicator.moc"
