// The engine's settings commands: values stored under their keys (project or application
// settings), values outside their ranges refused with nothing of the line stored, the stacking and
// move-back rule, stored values as the panels' defaults.
#include "menrith/commands/settings/TrajectorySettingsCommands.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"

#include "RunScriptLine.h"
#include "kernel/util/Exception.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::commands::trajectory;

namespace {

// A key without a stored value gives an invalid QVariant. The tests rely on this to tell "nothing
// stored" from a stored 0 or false.
QVariant project(const char *key)
{
    return qel::project::ProjectSettings::getInstance()->getValue(QLatin1String(key));
}

QString lastConsoleLine()
{
    const QStringList lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
    return lines.isEmpty() ? QString() : lines.last();
}

} // namespace

// Each test and data row begins with reset project settings, a zero event count and a marker as
// the console's last line. The commands run through their script lines, except where a test fills
// a parameter set by hand.
class TestTrajectorySettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // SETTINGS_CHANGED events since init(): one for a line that was taken, none for a refused one.
    int m_Announced = 0;

    void settingsChanged(qel::main::Event *) { ++m_Announced; }

private slots:
    void initTestCase()
    {
        // Application settings go to a file in the temporary folder, so the test does not touch
        // the user's own. This has to happen before a command writes one.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                                                      &TestTrajectorySettings::settingsChanged);
    }

    void cleanupTestCase() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }

    void init()
    {
        // Clears the project settings but not the application settings, as
        // theBeepIsAnApplicationSetting() shows.
        qel::project::ProjectSettings::getInstance()->reset();
        // Zeroed after the reset, so an event from the reset itself would not be counted.
        m_Announced = 0;
        // A marker line: if it is still the last one after a command, nothing was written to the
        // console.
        qel::main::Overseer::getInstance()->getOutputConsole()->appendPlainText(QStringLiteral("-"));
    }

    void rangeTable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("failure"); // empty: the line was taken
        // The messages are compared whole, not by a part, so these texts must match the commands'
        // wording to the letter.
        const QString notStored = QStringLiteral(" - nothing was stored");
        QTest::newRow("steps above the range")
            << "setbreakfreesettings(1,12,350)" << "settings/degreesteps" << QVariant()
            << "the steps for break free has to bee between 1 and 10" + notStored;
        QTest::newRow("steps of 0") << "setbreakfreesettings(1,0,350)" << "settings/degreesteps" << QVariant()
                                    << "the steps for break free has to bee between 1 and 10" + notStored;
        // The key looked up is the maximum, whose 350 is valid. It must stay unset because the
        // steps beside it are refused.
        QTest::newRow("negative steps, nothing of the line stored")
            << "setbreakfreesettings(1,-3,350)" << "settings/degreemax" << QVariant()
            << "the steps for break free has to bee between 1 and 10" + notStored;
        // 19 is one below the lowest allowed maximum; the steps of 5 are valid, so the second
        // check is the one that answers.
        QTest::newRow("maximum below the range")
            << "setbreakfreesettings(1,5,19)" << "settings/degreemax" << QVariant()
            << "the max value for break free has to bee between 20 and 350" + notStored;
        // Both values sit on their upper bounds, 10 and 350, which belong to the ranges.
        QTest::newRow("steps in the range") << "setbreakfreesettings(1,10,350)" << "settings/degreesteps"
                                            << QVariant(10) << "";
        // 90 is still allowed and 91 in the next row is not, which pins the upper bound.
        QTest::newRow("angle at the bound") << "setdeflectionsettings(1,90,0)" << "settings/deflectangleallowed"
                                            << QVariant(90) << "";
        QTest::newRow("angle above") << "setdeflectionsettings(1,91,0)" << "settings/deflectangleallowed" << QVariant()
                                     << "The smallest angle alllowed is between 45 and 90" + notStored;
        QTest::newRow("approximation below") << "settrajectorysettings(0,0)" << "settings/trajectoryapproxvalue"
                                             << QVariant() << "The value for approximation is between 1 and10" + notStored;
        QTest::newRow("approximation 50") << "settrajectorysettings(1,50)" << "settings/trajectoryapproxvalue"
                                          << QVariant() << "The value for approximation is between 1 and10" + notStored;
        // A stored false is a valid QVariant, so this row demands that the value is written, not
        // merely absent.
        QTest::newRow("skipping off") << "setskippingsettings(0)" << "settings/allowskipping" << QVariant(false) << "";
        QTest::newRow("every triangle") << "settriangletrajectoryresults(1)" << "settings/resulttriangles" << QVariant(1)
                                        << "";
        // Here 0 is a setting of its own and is stored; refusal starts below it, as the next row
        // shows with -2.
        QTest::newRow("no triangles") << "settriangletrajectoryresults(0)" << "settings/resulttriangles" << QVariant(0)
                                      << "";
        QTest::newRow("negative triangle count") << "settriangletrajectoryresults(-2)" << "settings/resulttriangles"
                                                 << QVariant() << "Parameter failure" + notStored;
        QTest::newRow("too few values") << "setdeflectionsettings(1,60)" << "settings/deflectangleallowed" << QVariant()
                                        << "refused";
        QTest::newRow("not a number") << "settrajectorysettings(1,abc)" << "settings/trajectoryapproxvalue" << QVariant()
                                      << "refused";
    }

    void rangeTable()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, failure);
        // "refused": the interpreter took no command for the line.
        QCOMPARE(testsupport::runScriptLine(line), failure);
        // A taken line writes nothing of its own to the console; a refused one is told by
        // whoever ran it (the script's failure line).
        QCOMPARE(lastConsoleLine(), QStringLiteral("-"));
        // Read straight from the project settings, not through the command, so this shows what was
        // really stored.
        const QVariant value = qel::project::ProjectSettings::getInstance()->getValue(key);
        if (!stored.isValid()) {
            // init() emptied the settings, so a valid value here could come from this line alone.
            QVERIFY(!value.isValid());
            QCOMPARE(m_Announced, 0);
        } else {
            // The stored value may have another type than the row's, so it is converted first: to
            // bool for a bool row, to int for the others.
            QCOMPARE(stored.type() == QVariant::Bool ? QVariant(value.toBool()) : QVariant(value.toInt()), stored);
            // One event per line, not per value: setbreakfreesettings takes three values and still
            // announces once.
            QCOMPARE(m_Announced, 1);
        }
    }

    void aSetWithAValueMissingStoresNothing()
    {
        // A set filled otherwise than by the interpreter: one value missing.
        SetBreakFreeSettings command;
        // A set must be selected before getSelectedParameterSet() can hand it out for filling.
        QVERIFY(command.selectParameterSet(0));
        qel::main::ParameterSet *set = command.getSelectedParameterSet();
        QVERIFY(set->getParameter(0)->castString(QStringLiteral("1")));
        QVERIFY(set->getParameter(1)->castString(QStringLiteral("5")));
        // Leaves the third parameter without a value while the first two are valid, so the gap
        // alone can stop the command.
        set->getParameter(2)->recycle();
        // execute() is called directly, without the interpreter or a command thread, so the
        // exception reaches this test.
        QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
        // The steps of 5 are in range, yet they must not be stored: the values have to be complete
        // before the first one is written.
        QVERIFY(!project("settings/degreesteps").isValid());
        QCOMPARE(m_Announced, 0);
    }

    void stackingAndMoveBackExcludeEachOther()
    {
        // Asks for stacking (third value) and move back (fourth) together. Move back wins: it is
        // stored as true and stacking as false, while the first two values are kept as given.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setpropermotionsettings(1,1,1,1)")), QString());
        QCOMPARE(project("settings/allowpropermotion").toBool(), true);
        QCOMPARE(project("settings/checkonlyagainstowngroup").toBool(), true);
        QCOMPARE(project("settings/usestackingforpropermotion").toBool(), false);
        QCOMPARE(project("settings/allowmoveback").toBool(), true);
        // A new command object offers 0 for stacking, the value that was stored, not the 1 that
        // was asked for.
        QCOMPARE(SetProperMotionSettings().getParameterSets().front().getParameter(2)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("0"));

        // With move back off, the same request for stacking is stored as true.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setpropermotionsettings(0,0,1,0)")), QString());
        QCOMPARE(project("settings/usestackingforpropermotion").toBool(), true);
        QCOMPARE(project("settings/allowmoveback").toBool(), false);
    }

    void storedValuesAreThePanelDefaults()
    {
        // Nothing is stored after init(), so this object shows the built-in defaults 1, 5 and 350.
        SetBreakFreeSettings fresh;
        const auto &set = fresh.getParameterSets().front();
        QCOMPARE(set.getParameter(0)->getDefaultParameterForDefaultGUI(), QStringLiteral("1"));
        QCOMPARE(set.getParameter(1)->getDefaultParameterForDefaultGUI(), QStringLiteral("5"));
        QCOMPARE(set.getParameter(2)->getDefaultParameterForDefaultGUI(), QStringLiteral("350"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setbreakfreesettings(0,7,200)")), QString());
        // Storing the break free values leaves other commands alone: this one still offers its
        // built-in 2.
        QCOMPARE(SetTriangleTrajectoryResults().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("2"));
        // A second object, created after the values were stored; it has to offer the 7 in place of
        // the built-in 5.
        SetBreakFreeSettings after;
        QCOMPARE(after.getParameterSets().front().getParameter(1)->getDefaultParameterForDefaultGUI(), QStringLiteral("7"));
    }

    void theBeepIsAnApplicationSetting()
    {
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setsystembeepontrajectoryfinish(0)")), QString());
        // Converted with toBool(), because an ini file gives its values back as text.
        QCOMPARE(qel::main::Overseer::getInstance()->getQSettings()->value(QStringLiteral("settings/setsystembeepontrajectoryfinish")).toBool(),
                 false);
        // The same key must not turn up in the project settings, where the other commands of this
        // test store theirs.
        QVERIFY(!project("settings/setsystembeepontrajectoryfinish").isValid());
        // Resetting the project must not bring back another default: the 0 expected next has to
        // come from the application settings.
        qel::project::ProjectSettings::getInstance()->reset();
        QCOMPARE(SetSystemBeepOnFinish().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("0"));
    }
};

QTEST_MAIN(TestTrajectorySettings)
#include "tst_trajectorysettings.moc"
