/*
 * Tests the commands that write application settings: background colour, measure system, point
 * radius, stereo mode and transform speed. A line is interpreted and executed, then the stored
 * keys, the SETTINGS_CHANGED event and the failure text are compared with the data row. The
 * settings go to a file in a temporary directory, chosen once before the first test and cleared
 * before each test function and data row. Further tests cover what constructors do with bad stored
 * values, the slider dialog and the menu entries.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/SettingsCommand.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/panels/ParameterWindow.h"
#include "ostrel/commands/SetBackgroundColor.h"
#include "ostrel/commands/SetMeasureSystem.h"
#include "ostrel/commands/SetStereoMode.h"
#include "ostrel/scene/MeasureSystem.h"

#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace commandtest;

namespace {
using Values = QMap<QString, QVariant>;

QSettings *settings()
{
    return qel::main::Overseer::getInstance()->getQSettings();
}

QString lastConsoleLine()
{
    const QStringList lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
    return lines.isEmpty() ? QString() : lines.last();
}

QString defaultOf(qel::main::Command &command, int index)
{
    // Looks at the first parameter set only; index counts the parameters within it, so 1 on the
    // stereo command is the disparity.
    return command.getParameterSets().front().getParameter(std::size_t(index))->getDefaultParameterForDefaultGUI();
}
} // namespace

class TestSettingsCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Has to come before the first use of the settings, because init clears whatever file is
    // active. QtTest runs initTestCase ahead of the first init.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void init()
    {
        // Rows check that a refused value leaves its key absent, so keys from the previous row
        // must be gone.
        settings()->clear();
        qel::main::Overseer::getInstance()->getOutputConsole()->appendPlainText("-");
    }

    void execute_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Values>("stored"); // keys and values after the run; null: key absent
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("reported"); // log or console text

        QTest::newRow("background colour") << "setbackgroundcolor(#102030)"
                                           << Values{{"settings/scenedefaultbackgroundcolor", "#102030"}} << true
                                           << QString();
        // A colour name is stored in its #rrggbb form, so red becomes #ff0000.
        QTest::newRow("background colour by name") << "setbackgroundcolor(red)"
                                                   << Values{{"settings/scenedefaultbackgroundcolor", "#ff0000"}}
                                                   << true << QString();
        QTest::newRow("no colour") << "setbackgroundcolor(nocolour)"
                                   << Values{{"settings/scenedefaultbackgroundcolor", QVariant()}} << false
                                   << "Parameter failure";
        QTest::newRow("metric") << "measuresystem(1)" << Values{{"settings/metricsystem", 1}} << true << QString();
        QTest::newRow("imperial") << "measuresystem(0)" << Values{{"settings/metricsystem", 0}} << true << QString();
        // The line parses, but execute refuses numbers other than 0 and 1: the key is not written,
        // no event is sent and the reason is logged.
        QTest::newRow("system 2") << "measuresystem(2)" << Values{{"settings/metricsystem", QVariant()}} << false
                                  << "Only 1(metric) or 0(imperial) are valid inputs";
        QTest::newRow("system -1") << "measuresystem(-1)" << Values{{"settings/metricsystem", QVariant()}} << false
                                   << "Only 1(metric) or 0(imperial) are valid inputs";
        QTest::newRow("point radius") << "setselectedpointradius(2.5)" << Values{{"settings/pointradius", 2.5}}
                                      << true << QString();
        QTest::newRow("negative point radius is taken") << "setselectedpointradius(-1)"
                                                        << Values{{"settings/pointradius", -1.0}} << true << QString();
        QTest::newRow("stereo mode and disparity")
            << "setstereomode(1,1.5)" << Values{{"settings/stereomode", 1}, {"settings/stereodisparity", 1.5}} << true
            << QString();
        // Mode and disparity are judged separately. Mode 3 is not stored while 1.5 is, and a
        // single stored value is enough for the announcement.
        QTest::newRow("stereo mode 3 stores only the disparity")
            << "setstereomode(3,1.5)" << Values{{"settings/stereomode", QVariant()}, {"settings/stereodisparity", 1.5}}
            << true << QString();
        QTest::newRow("disparity 0 stores only the mode")
            << "setstereomode(1,0)" << Values{{"settings/stereomode", 1}, {"settings/stereodisparity", QVariant()}}
            << true << QString();
        // With neither value accepted nothing is stored or announced, yet the line does not fail:
        // the reported text is empty.
        QTest::newRow("nothing valid") << "setstereomode(7,-2)"
                                       << Values{{"settings/stereomode", QVariant()},
                                                 {"settings/stereodisparity", QVariant()}}
                                       << false << QString();
        // The four numbers go to the wheel, left-right, right and mid keys in that order. A
        // negative value and one above the 200 that the dialog can show are stored as given.
        QTest::newRow("transform speeds")
            << "settransformspeed(1,-2,3,400)"
            << Values{{"settings/wheelspeed", 1}, {"settings/leftrightspeed", -2}, {"settings/rightspeed", 3},
                      {"settings/midspeed", 400}}
            << true << QString();
    }

    void execute()
    {
        QFETCH(QString, line);
        QFETCH(Values, stored);
        QFETCH(bool, announced);
        QFETCH(QString, reported);
        scenetest::EventRecorder events;
        events.listen(qel::events::global::SETTINGS_CHANGED);
        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Command> command = interpret(line);
        QString failure;
        if (!command) {
            // A value no parameter set takes is refused before anything runs.
            QVERIFY(!reported.isEmpty());
        } else {
            try {
                command->execute();
            } catch (const qel::Exception &error) {
                failure = error.getMessage();
            }
        }
        // A null variant stands for a key that must not exist. Other values are compared as text,
        // because settings read from a file may come back as strings where the row holds numbers.
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it.value().isNull())
                QVERIFY2(!settings()->contains(it.key()), qPrintable(it.key()));
            else
                QCOMPARE(settings()->value(it.key()).toString(), it.value().toString());
        }
        // One event per line is expected even when several keys change, as with the four transform
        // speeds.
        QCOMPARE(events.count(qel::events::global::SETTINGS_CHANGED), announced ? 1 : 0);
        // A refused line fails with its reason (which the console shows).
        if (command)
            QCOMPARE(failure, reported);
        if (!reported.isEmpty() && command)
            QVERIFY2(log.sink->contains(reported), qPrintable(reported));
    }

    void silentWithoutAnnouncing()
    {
        scenetest::EventRecorder events;
        events.listen(qel::events::global::SETTINGS_CHANGED);
        for (const char *line : {"setbackgroundcolor(#102030)", "measuresystem(1)", "setselectedpointradius(2)",
                                 "setstereomode(1,1)", "settransformspeed(1,2,3,4)"}) {
            std::unique_ptr<qel::main::Command> command = interpret(line);
            QVERIFY(command);
            // The cast is unchecked and relies on these five commands being SettingsCommand
            // objects, which settingsEntries verifies with dynamic_cast.
            static_cast<qel::main::SettingsCommand *>(command.get())->setAnnounce(false);
            command->execute();
        }
        QCOMPARE(events.count(qel::events::global::SETTINGS_CHANGED), 0);
        // Silencing the event must not stop the writing: the fourth number of the last line still
        // lands in midspeed.
        QCOMPARE(settings()->value("settings/midspeed").toInt(), 4);
    }

    void constructionRepairsStoredValues()
    {
        // The bad values have to be stored before the commands are created, since the repair
        // happens in the constructors; execute is not called in this test.
        settings()->setValue("settings/scenedefaultbackgroundcolor", "no colour");
        settings()->setValue("settings/stereomode", 5);
        settings()->setValue("settings/stereodisparity", -3.0);
        qel::commands::scene::SetBackgroundColor background;
        QCOMPARE(settings()->value("settings/scenedefaultbackgroundcolor").toString(), QString("#4c4c4c"));
        QCOMPARE(defaultOf(background, 0), QString("#4c4c4c"));
        qel::commands::scene::SetStereoMode stereo;
        QCOMPARE(settings()->value("settings/stereomode").toInt(), 0);
        // Read as float so that the comparison is made at the precision of 0.6f; as a double, 0.6
        // would differ from it.
        QCOMPARE(settings()->value("settings/stereodisparity").toFloat(), 0.6f);
        QCOMPARE(defaultOf(stereo, 0), QString("None"));
        QCOMPARE(defaultOf(stereo, 1), QString("0.6"));
    }

    void measureSystemSwitchesTheDisplay()
    {
        auto *system = qel::util::MeasureSystem::getInstance();
        qel::commands::scene::SetMeasureSystem command;
        // The parameters are set directly, without the interpreter. The same object runs twice, so
        // its dialog default must follow each run.
        QVERIFY(command.setParameters({"0"}));
        command.execute();
        QVERIFY(!system->isMetric());
        // Translating through the command's own class uses its translation context, so the check
        // does not depend on the language.
        QCOMPARE(defaultOf(command, 0), qel::commands::scene::SetMeasureSystem::tr("Imperial system"));
        QVERIFY(command.setParameters({"1"}));
        command.execute();
        QVERIFY(system->isMetric());
        QCOMPARE(defaultOf(command, 0), qel::commands::scene::SetMeasureSystem::tr("Metric system"));
    }

    void transformSpeedDialogShowsAndEditsTheSpeeds()
    {
        // Stored before the command and window are created, because the dialog takes its start
        // values from the settings. The other two speeds have no stored value and show 100.
        settings()->setValue("settings/wheelspeed", 30);
        settings()->setValue("settings/midspeed", 250);
        std::unique_ptr<qel::main::Command> command(
            qel::main::CommandRegistry::getInstance()->create("settransformspeed"));
        QVERIFY(command);
        qel::main::ParameterWindow window(command.get(), &command->getParameterSets());
        const QList<QSlider *> sliders = window.findChildren<QSlider *>();
        QCOMPARE(sliders.size(), 4);
        QCOMPARE(sliders[0]->value(), 30);
        QCOMPARE(sliders[1]->value(), 100); // no stored value
        // The slider stops at 200 although 250 is stored. An untouched entry must still yield 250,
        // since reading the slider back would lower the speed on a plain OK.
        QCOMPARE(sliders[3]->value(), 200); // shown clamped
        // OK right away keeps every stored value, the clamped one included.
        QCOMPARE(window.applyEntries(), QString("settransformspeed(30,100,100,250)"));
        // Only the moved slider changes its argument: 100 becomes 7, and the 250 behind the
        // clamped slider survives again.
        sliders[1]->setValue(7);
        const QString line = window.applyEntries();
        QCOMPARE(line, QString("settransformspeed(30,7,100,250)"));
        QVERIFY(run(line));
        QCOMPARE(settings()->value("settings/leftrightspeed").toInt(), 7);
        QCOMPARE(settings()->value("settings/midspeed").toInt(), 250);
    }

    void settingsEntries()
    {
        for (const char *name :
             {"setbackgroundcolor", "measuresystem", "setselectedpointradius", "setstereomode", "settransformspeed"}) {
            std::unique_ptr<qel::main::Command> command(qel::main::CommandRegistry::getInstance()->create(name));
            QVERIFY2(command, name);
            QVERIFY(dynamic_cast<qel::main::SettingsCommand *>(command.get()));
            // Each command offers a single entry, so checking the first one below covers its place
            // in the settings menu.
            QCOMPARE(command->getCommandGUIDescriptors().size(), std::size_t(1));
            QCOMPARE(command->getCommandGUIDescriptors().front()->getGUIFlag(),
                     int(qel::main::CommandGUIDescriptor::SettingsMenu));
        }
    }
};

QTEST_MAIN(TestSettingsCommands)
#include "tst_settingscommands.moc"
