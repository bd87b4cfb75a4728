#include "tests/launcher/QelProcess.h"

#include <QTemporaryDir>

#include <QtTest>

/// Element names on the console of the real program: a name holding a line break or
/// another control character is written with the escapes the exported files use, so one
/// message stays one line and a terminal shows all of it.
class TestQelConsoleNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAreEscaped_data();
    void namesAreEscaped();

private:
    QTemporaryDir m_Dir;
};

void TestQelConsoleNames::initTestCase()
{
    QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
}

void TestQelConsoleNames::namesAreEscaped_data()
{
    // The name as a quoted script argument writes it, and as the console should show it.
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("carriage return") << "upper\\rjaw" << "upper\\rjaw";
    QTest::newRow("line feed") << "upper\\njaw" << "upper\\njaw";
    QTest::newRow("U+0001") << "upper\\u0001jaw" << "upper\\x01jaw";
    QTest::newRow("line separator") << "upper\\u2028jaw" << "upper\\u2028jaw";
    QTest::newRow("backslash") << "upper\\\\jaw" << "upper\\\\jaw";
    QTest::newRow("plain") << "upper jaw" << "upper jaw";
}

void TestQelConsoleNames::namesAreEscaped()
{
    QFETCH(QString, quoted);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QelRun run = runQelScript(folder.path(),
                                    QStringLiteral("loadmodel(\"%1/samples/lower-jaw.ply\", \"lower jaw\")\n"
                                                   "loadmodel(\"%1/samples/upper-jaw.ply\", \"%2\")\n"
                                                   "starttrajectory(\"%2\",0.1,[0,0,100,0,0,101])\n")
                                        .arg(qelSource(), quoted));
    const QString output = run.lines.join('\n') + '\n' + run.errors;
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(output));
    QVERIFY2(run.lines.filter(QStringLiteral("Script line failed")).isEmpty(), qPrintable(output));
    QVERIFY2(!run.lines.filter(QRegularExpression(QStringLiteral("^Loaded %1 from .*upper-jaw.ply: \\d+ vertices")
                                                      .arg(QRegularExpression::escape(shown))))
                  .isEmpty(),
             qPrintable(output));
    QVERIFY2(!run.lines.filter(QRegularExpression(QStringLiteral("^Trajectory of %1: \\d+ accepted steps$")
                                                      .arg(QRegularExpression::escape(shown))))
                  .isEmpty(),
             qPrintable(output));
    // No line of the output holds a control character.
    for (const QString &line : run.lines)
        for (const QChar c : line)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line,
                     qPrintable(QStringLiteral("U+%1 in: %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(line)));
}

QTEST_GUILESS_MAIN(TestQelConsoleNames)
#include "tst_qelconsolenames.moc"
