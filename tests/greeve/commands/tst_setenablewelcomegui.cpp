// "setenablewelcomegui": 1 hides the welcome window at the next start, 0 shows it again.

#include "greeve/commands/SetEnableWelcomeGUI.h"
#include "greeve/commands/WelcomeSettings.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"

#include "RunScriptLine.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using qel::commands::welcome::SetEnableWelcomeGUI;

// Drives the command both through a script line and as an object, and checks the outcome in the
// settings rather than in the command itself. Both tests share one settings file and the same key,
// so each writes the value it starts from.
class TestSetEnableWelcomeGUI : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // QtTest runs this before the test slots, so their writes land in the temporary folder.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void oneHidesZeroShows()
    {
        QCOMPARE(testsupport::runScriptLine("setenablewelcomegui(1)"), QString());
        QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), true);
        // A new instance offers the stored value as its default.
        QCOMPARE(SetEnableWelcomeGUI().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("1"));
        // Runs after the 1 was stored: a missing key also reads as false, so only the change from
        // true proves a write.
        QCOMPARE(testsupport::runScriptLine("setenablewelcomegui(0)"), QString());
        QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), false);
    }

    void unreadableValueIsAParameterFailure()
    {
        // Starts from true because a failed conversion to bool gives false; the last check would
        // then notice an overwrite.
        qelSettings()->setValue(qel::commands::welcome::DoNotShowKey, true);
        SetEnableWelcomeGUI command;
        QVERIFY(command.selectParameterSet(0));
        // A set without a value reads as no usable bool.
        QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
        QCOMPARE(qel::main::Overseer::getInstance()->getOutputConsole()->getLines().last(),
                 QStringLiteral("Parameter failure"));
        QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), true);
    }
};

QTEST_MAIN(TestSetEnableWelcomeGUI)
#include "tst_setenablewelcomegui.moc"
