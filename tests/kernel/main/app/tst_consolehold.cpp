/*
 * Checks how ConsoleHold keeps back log records on their way to the output console. A
 * ConsoleLogSink is registered for the whole run, the tests log through QEL_LOG, and the console's
 * lines are read back to see what arrived. The console is shared and not cleared between tests, so
 * each test notes the line count first and compares only what came after it.
 */
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"

#include <QtTest>

using qel::main::ConsoleHold;
using qel::main::ConsoleLogSink;

/// What a thread logs while a hold lives reaches the console only when the holder lets it.
class TestConsoleHold : public QObject
{
    Q_OBJECT

    int m_Sink = -1;

    // Relies on earlier lines keeping their index; if the console dropped old lines, the tail
    // would start at the wrong place.
    QStringList linesSince(int before) const
    {
        return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(before);
    }
    int lineCount() const { return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size(); }

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->getOutputConsole()->setEchoToStdout(false);
        m_Sink = qel::log::Logger::getInstance()->addSink(std::make_unique<ConsoleLogSink>(), qel::log::Warning);
    }
    void cleanupTestCase() { qel::log::Logger::getInstance()->removeSink(m_Sink); }

    void keptRecordsShowOnReleaseAndGoOnDrop()
    {
        int before = lineCount();
        {
            ConsoleHold hold;
            QEL_LOG(qel::log::Warning, "Test", "first");
            {
                ConsoleHold inner; // released into the outer hold, not onto the console
                QEL_LOG(qel::log::Warning, "Test", "second");
            }
            // The inner hold has already ended here, so an empty result shows that its record
            // moved to the outer hold.
            QCOMPARE(linesSince(before), QStringList());
        }
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(linesSince(before), (QStringList{"Warning: first", "Warning: second"}));

        before = lineCount();
        {
            ConsoleHold hold;
            QEL_LOG(qel::log::Error, "Test", "part of a failure");
            hold.drop();
        }
        QEL_LOG(qel::log::Warning, "Test", "after");
        QCOMPARE(linesSince(before), QStringList{"Warning: after"});
    }

    // Another thread's records are not held by this thread's hold.
    void holdsAreThreadLocal()
    {
        const int before = lineCount();
        ConsoleHold hold;
        QThread *thread = QThread::create([] { QEL_LOG(qel::log::Warning, "Test", "elsewhere"); });
        thread->start();
        thread->wait();
        delete thread;
        // Compared while the hold is still alive, so the line cannot have come from its release.
        QCOMPARE(linesSince(before), QStringList{"Warning: elsewhere"});
        hold.drop();
    }

    // A command that logs without end does not grow the hold without end.
    void aLongRunKeepsABoundedNumber()
    {
        const int before = lineCount();
        {
            ConsoleHold hold;
            for (int i = 0; i < 1000; ++i)
                QEL_LOG(qel::log::Warning, "Test", "message %d", i);
        }
        const QStringList shown = linesSince(before);
        // More than one line means that at least one message was kept beside the closing summary.
        // The oldest records survive, starting with message 0, and the summary stands in for the
        // rest.
        QVERIFY(shown.size() > 1 && shown.size() < 1000);
        QCOMPARE(shown.first(), QString("Warning: message 0"));
        QVERIFY2(shown.last().contains("more message(s) in the log file"), qPrintable(shown.last()));
    }
};

QTEST_MAIN(TestConsoleHold)
#include "tst_consolehold.moc"
