// "setenableupdatecheck": 1 and 0 switch the daily check; the parameter's default follows.

#include "caldrum/SupportSettings.h"
#include "caldrum/commands/SetEnableUpdateCheck.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"

#include "RunScriptLine.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using vyr::commands::support::SetEnableUpdateCheck;

namespace {

// The default the GUI would show for the first parameter of the first set; front() needs a command
// with at least one set.
QString guiDefault(qel::main::Command &command)
{
    return command.getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI();
}

} // namespace

// The slots share one settings file and run in the order of their declaration: absentMeansOn() has
// to come first, while the key has not been written yet.
class TestSetEnableUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Set before any slot reads or writes a setting, so the values go to the temporary folder.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void absentMeansOn()
    {
        SetEnableUpdateCheck command;
        QCOMPARE(guiDefault(command), QStringLiteral("1"));
        QCOMPARE(command.getCommandGUIDescriptors().front()->getGUIFlag(), 8);
    }

    void zeroSwitchesOffOneOn()
    {
        QCOMPARE(testsupport::runScriptLine("setenableupdatecheck(0)"), QString());
        QCOMPARE(qelSettings()->value(vyr::support::UpdateCheckKey).toBool(), false);
        // A command made after the change, so its default has to come from the stored value: 0
        // now, 1 while the key was absent.
        SetEnableUpdateCheck off;
        QCOMPARE(guiDefault(off), QStringLiteral("0"));
        QCOMPARE(testsupport::runScriptLine("setenableupdatecheck(1)"), QString());
        QCOMPARE(qelSettings()->value(vyr::support::UpdateCheckKey).toBool(), true);
    }

    void noValueChangesNothing()
    {
        // Stored as off, because the default is on: a run that wrongly wrote a default would turn
        // it to true and show in the last check.
        qelSettings()->setValue(vyr::support::UpdateCheckKey, false);
        SetEnableUpdateCheck command;
        QVERIFY(command.selectParameterSet(0));
        QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
        QCOMPARE(qel::main::Overseer::getInstance()->getOutputConsole()->getLines().last(),
                 QStringLiteral("Parameter failure"));
        QCOMPARE(qelSettings()->value(vyr::support::UpdateCheckKey).toBool(), false);
    }
};

QTEST_MAIN(TestSetEnableUpdateCheck)
#include "tst_setenableupdatecheck.moc"
