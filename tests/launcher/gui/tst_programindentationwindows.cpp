/*
 * Tests the job dock and the search dialog inside the running program. The first test switches the
 * dock by script line, close button and menu action, and checks that the action's check mark
 * agrees each time. The second fills in the dialog while the macro recorder runs, then compares
 * the recorded script line, the dock's list and the result window's title. Both tests share the
 * program started in initTestCase and run in the order they are declared.
 */
#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "kernel/main/script/ScriptLine.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace programtest;

namespace {

/// Runs the script line as the script runner does and waits until nothing runs.
void run(const QString &line)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    QVERIFY(programtest::waitUntilIdle(120000));
}

// Gives the action of the command's first GUI descriptor, or null when the command is unknown or
// has no descriptor.
QAction *commandAction(const char *scriptName)
{
    qel::main::Command *command = qel::main::CommandRegistry::getInstance()->getCommand(QString::fromLatin1(scriptName));
    return command && !command->getCommandGUIDescriptors().empty()
               ? command->getCommandGUIDescriptors().front()->getQAction()
               : nullptr;
}

// Matches object name and type at any depth below the parent, as findChild recurses by default.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

QStringList resultWindowTitles()
{
    QStringList titles;
    for (QMdiSubWindow *window : mainWindow()->findChildren<QMdiSubWindow *>())
        if (window->windowTitle().startsWith(QStringLiteral("Indentation Results ")))
            titles << window->windowTitle();
    return titles;
}

} // namespace

/// The indentation windows in the whole program: the dock "Gridjobs" by its command and
/// its menu entry, and a search set up in the dialog that "New grid job" opens, run by the
/// line the dialog builds, listed in the dock and shown in its result window.
class TestProgramIndentationWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase() { stopProgram(); }

    void theDockFollowsItsCommandAndItsCloseButton()
    {
        QAction *entry = commandAction("showgridjobs");
        QVERIFY(entry);
        QVERIFY(entry->isCheckable());
        QDockWidget *dock = qel::main::Overseer::getInstance()->findDockWidget(QStringLiteral("Gridjobs"));
        QVERIFY(dock);
        // The list is the dock's own widget, not a child of a container; the search test reads the
        // jobs through the same cast.
        QVERIFY(qobject_cast<QListWidget *>(dock->widget()));
        QVERIFY(!dock->isVisible());
        QVERIFY(!entry->isChecked());

        run(QStringLiteral("showgridjobs"));
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(entry->isChecked());
        // Closing the dock bypasses the command, so the check mark has to follow the dock itself.
        // The script line after it must then show the dock again.
        dock->close();
        QTRY_VERIFY(!entry->isChecked());
        run(QStringLiteral("showgridjobs"));
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(entry->isChecked());
        entry->trigger();
        QTRY_VERIFY(!dock->isVisible());
        QVERIFY(!entry->isChecked());
    }

    void aSearchSetUpInTheDialogRunsItsLine()
    {
        run(QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(qel::main::ScriptLine::quote(sample("lower-jaw.ply"))));
        run(QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(qel::main::ScriptLine::quote(sample("upper-jaw.ply"))));
        QDockWidget *dock = qel::main::Overseer::getInstance()->findDockWidget(QStringLiteral("Gridjobs"));
        auto *jobs = qobject_cast<QListWidget *>(dock->widget());
        // An empty list at the start means that the count of 1 awaited below can only come from
        // the job set up here.
        QCOMPARE(jobs->count(), 0);

        // Recording starts after the two models are loaded and stops once the search is idle.
        qel::main::MacroRecorder::getInstance()->start();
        bool handled = false;
        whenDialogShows<QDialog>([&handled](QDialog *dialog) {
            // Any other dialog is dismissed and leaves handled false, which fails the check after
            // the trigger.
            if (dialog->objectName() != QStringLiteral("IndentationGUI")) {
                dialog->reject();
                return;
            }
            auto *moving = child<QComboBox>(dialog, "cbMoving");
            moving->setCurrentIndex(moving->findText(QStringLiteral("upper jaw")));
            child<QDoubleSpinBox>(dialog, "sbPointDistance")->setValue(2.3);
            // Start and end are equal for both angles, giving the four 90s of the expected line,
            // just as 2.3 and 15 are entered here. Fields not touched keep the dialog's own
            // values, so the expected line depends on those as well.
            for (const char *name : {"sbPolarStart", "sbPolarEnd", "sbAzimuthalStart", "sbAzimuthalEnd"})
                child<QDoubleSpinBox>(dialog, name)->setValue(90.0);
            child<QDoubleSpinBox>(dialog, "sbDirectionStart")->setValue(0.0);
            child<QDoubleSpinBox>(dialog, "sbDirectionEnd")->setValue(0.0);
            child<QSpinBox>(dialog, "sbSize")->setValue(15);
            QTest::mouseClick(child<QPushButton>(dialog, "btnUpdate"), Qt::LeftButton);
            QPushButton *ok = child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
            // Read only after the update button was clicked. With OK disabled the dialog is
            // rejected, so that it does not stay open.
            handled = ok->isEnabled();
            if (!handled) {
                dialog->reject();
                return;
            }
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QAction *newJob = entry(QStringLiteral("New grid job"));
        QVERIFY(newJob);
        newJob->trigger();
        // Checked straight after trigger(), so the dialog must have been shown and worked through
        // before that call returns.
        QVERIFY(handled);
        QTRY_COMPARE_WITH_TIMEOUT(jobs->count(), 1, 120000);
        QVERIFY(programtest::waitUntilIdle(120000));
        QStringList lines;
        QVERIFY(qel::main::MacroRecorder::getInstance()->stop(&lines));
        // The list's contains() compares whole lines, so the text must match to the character,
        // while other recorded lines may stand beside it.
        QVERIFY2(lines.contains(QStringLiteral(
                     "startindentation([lower jaw,upper jaw],2.3,5,5,90,90,90,90,[0,0,1],1,15,0,0,1,0,0)")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // Comparing the whole list also demands that there is exactly one result window, titled
        // with the text of the job's entry in the dock.
        QCOMPARE(resultWindowTitles(), QStringList{QStringLiteral("Indentation Results ") + jobs->item(0)->text()});
    }
};

QTEST_MAIN(TestProgramIndentationWindows)
#include "tst_programindentationwindows.moc"
