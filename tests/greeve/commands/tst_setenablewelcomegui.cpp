// "setenablewelcomegui": 1 hides the welcome window at the next start, 0 shows it again.

#include "greeve/commands/SetEnableWelcomeGUI.h"
#include "greeve/commands/WelcomeSettings.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Exception.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using qel::commands::welcome::SetEnableWelcomeGUI;

namespace {

/// Runs the line; the refusal's text, empty when it ran.
QString run(const QString &line)
{
    std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line));
    if (!command)
        return QStringLiteral("refused");
    try {
        command->execute();
    } catch (const qel::Exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

class TestSetEnableWelcomeGUI : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void oneHidesZeroShows()
    {
        QCOMPARE(run("setenablewelcomegui(1)"), QString());
        QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), true);
        // A new instance offers the stored value as its default.
        QCOMPARE(SetEnableWelcomeGUI().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("1"));
        QCOMPARE(run("setenablewelcomegui(0)"), QString());
        QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), false);
    }

    void unreadableValueIsAParameterFailure()
    {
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
