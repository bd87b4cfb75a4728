// What waits for the application thread while commands report: the latest per command,
// bounded by the commands running.
#include "kernel/main/commands/LatestCommandNotices.h"

#include <QtTest>

using qel::main::Command;
using qel::main::LatestCommandNotices;

namespace {

// Identities only: never dereferenced.
Command *fake(quintptr id)
{
    return reinterpret_cast<Command *>(id);
}

} // namespace

class TestLatestCommandNotices : public QObject
{
    Q_OBJECT

private slots:
    // Thousands of reports of two commands: one request for a delivery, and per command the
    // latest text and percentage, in the order the commands first reported.
    void keepsTheLatestPerCommandAndAsksOnce()
    {
        LatestCommandNotices notices;
        int asked = 0;
        for (int step = 1; step <= 5000; ++step) {
            asked += notices.keepPercent(fake(16), step % 101);
            asked += notices.keepText(fake(16), QStringLiteral("step %1").arg(step));
            asked += notices.keepText(fake(32), QStringLiteral("pass %1").arg(step));
        }
        QCOMPARE(asked, 1);
        const auto taken = notices.take();
        QCOMPARE(int(taken.size()), 2);
        QCOMPARE(taken[0].command, fake(16));
        QVERIFY(taken[0].hasPercent && taken[0].hasText && !taken[0].ended);
        QCOMPARE(taken[0].percent, 5000 % 101);
        QCOMPARE(taken[0].text, QStringLiteral("step 5000"));
        QCOMPARE(taken[1].command, fake(32));
        QVERIFY(!taken[1].hasPercent);
        QCOMPARE(taken[1].text, QStringLiteral("pass 5000"));
        QVERIFY(notices.take().empty());
        QVERIFY(notices.keepText(fake(16), QStringLiteral("again"))); // asks anew after a take
    }

    // A run starts a command per step that reports and ends before anything was taken:
    // none of them is kept, and the request stays one.
    void commandsEndingUntakenLeaveNothing()
    {
        LatestCommandNotices notices;
        int asked = notices.keepText(fake(8), QStringLiteral("running"));
        for (quintptr pass = 1; pass <= 20000; ++pass) {
            asked += notices.keepText(fake(1024 + 8 * pass), QStringLiteral("detecting"));
            asked += notices.keepEnd(fake(1024 + 8 * pass));
        }
        QCOMPARE(asked, 1);
        const auto taken = notices.take();
        QCOMPARE(int(taken.size()), 1);
        QCOMPARE(taken[0].command, fake(8));
    }

    // The end of a command whose reports were taken is kept, without the reports it left
    // untaken; a new command at the same address reports after it.
    void theEndOfAShownCommandIsKeptWithoutItsLastReports()
    {
        LatestCommandNotices notices;
        notices.keepPercent(fake(64), 10);
        notices.take();
        notices.keepPercent(fake(64), 90);
        notices.keepText(fake(64), QStringLiteral("nearly"));
        notices.keepEnd(fake(64));
        notices.keepPercent(fake(64), 0); // the next command, same address
        const auto taken = notices.take();
        QCOMPARE(int(taken.size()), 2);
        QVERIFY(taken[0].ended && !taken[0].hasPercent && !taken[0].hasText);
        QVERIFY(!taken[1].ended && taken[1].hasPercent);
        QCOMPARE(taken[1].percent, 0);
    }
};

QTEST_GUILESS_MAIN(TestLatestCommandNotices)
#include "tst_latestcommandnotices.moc"
