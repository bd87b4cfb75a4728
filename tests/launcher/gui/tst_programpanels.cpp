/*
 * Drives the program's main window through its menu actions, dialogs and native script lines, then
 * checks what the widgets show. One program is started for the whole test class and stopped at its
 * end, so the scene, the settings and the console carry over from one test to the next. A step
 * usually triggers an action or runs a line, waits until the program is idle, and then polls with
 * a QTRY macro, because widgets may update later than the command that caused the change. The
 * data-driven test at the end instead asks the command registry for a command's window and
 * inspects it directly.
 */
#include "ProgramFixture.h"

#include "kernel/main/app/SettingsView.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/panels/ParameterPanel.h"
#include "kernel/main/panels/ParameterWindow.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/gui/commands/DockCommand.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>

#include <memory>

using namespace programtest;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// When the wait fails, QVERIFY marks the test as failed but returns from this helper alone, so the
// calling test still runs its next lines.
void idle()
{
    QVERIFY(programtest::waitUntilIdle(60000));
}

// Waits after the line has been handed over, so a caller can check its effect in the next
// statement.
void run(const QString &line)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    idle();
}

} // namespace

/// The element panels of the main window, driven as a user drives them.
class TestProgramPanels : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Runs once before the tests. The settings file lies in the temporary directory, which is
    // removed together with the test object.
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase()
    {
        stopProgram();
    }

    // The simple controls show the position a move, its undo and its redo left.
    void simpleControlsFollowUndoAndRedo()
    {
        // The answer to the dialog is arranged before the trigger that opens it.
        chooseInLoadDialog({QStringLiteral("lower-jaw.ply")});
        menuAction(QStringLiteral("Load model"))->trigger();
        idle();
        QTRY_VERIFY(scene()->getSceneElement(QStringLiteral("lower-jaw")));
        run(QStringLiteral("showsimplecontrols"));
        QDockWidget *dock = qel::commands::scene::DockCommand::existingDock(QStringLiteral("showsimplecontrols"));
        QVERIFY(dock);
        auto *panel = dock->findChild<qel::gui::SimpleControlGUI *>();
        QVERIFY(panel);
        run(QStringLiteral("selectsceneelements([lower-jaw])"));
        // The panel takes up the selected element with a delay; the info text and the move button
        // are used after it holds one.
        QTRY_VERIFY(panel->getSceneElement());
        auto *info = panel->findChild<QWidget *>(QStringLiteral("txtInfo"));
        QVERIFY(info);
        // QPlainTextEdit and QTextEdit share no text interface, so both kinds are handled. The
        // text is read anew on every call, which lets the QTRY macros below see it change.
        auto text = [info] {
            if (auto *plain = qobject_cast<QPlainTextEdit *>(info))
                return plain->toPlainText();
            return qobject_cast<QTextEdit *>(info)->toPlainText();
        };
        QTRY_VERIFY(!text().isEmpty());
        const QString before = text();

        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("btnTranslateXp")), Qt::LeftButton);
        idle();
        QTRY_VERIFY(text() != before);
        // Taken after the text is known to differ from the first one; taken earlier, it could
        // still hold the old position and the redo check would compare with the wrong state.
        const QString moved = text();

        menuAction(QStringLiteral("Undo"))->trigger();
        idle();
        QTRY_COMPARE(text(), before);
        menuAction(QStringLiteral("Redo"))->trigger();
        idle();
        QTRY_COMPARE(text(), moved);
    }

    // The tool bars show each command once, "Load model" with its icon, and a command's
    // dialog is titled with the command's name as its entry reads.
    void toolBarsAndDialogTitles()
    {
        QAction *load = menuAction(QStringLiteral("Load model"));
        QVERIFY(load);
        // An icon made from a file name can be non-null although the file is missing, so the test
        // asks for sizes instead of isNull().
        QVERIFY(!load->icon().availableSizes().isEmpty());
        // Texts of all tool bars go into one list, so a command on two different bars counts as a
        // duplicate. Separators are left out because their empty texts would count as duplicates
        // too.
        QStringList buttons;
        for (QToolBar *bar : mainWindow()->findChildren<QToolBar *>())
            for (QAction *action : bar->actions())
                if (!action->isSeparator())
                    buttons << action->text();
        QVERIFY(buttons.contains(QStringLiteral("New scene window")));
        QCOMPARE(buttons.count(QStringLiteral("New scene window")), 1);
        // removeDuplicates() returns how many entries it took out: A, B, A would give 1. It also
        // changes the list, so the count above has to come first.
        QCOMPARE(buttons.removeDuplicates(), 0);

        QAction *speeds = menuAction(QStringLiteral("Transformation speed settings"));
        QVERIFY(speeds);
        speeds->trigger();
        // Checks visibility because a closed dialog can remain a child of the main window. The
        // cast gives both return statements the same type, which the lambda needs.
        auto shown = [] {
            for (QDialog *dialog : mainWindow()->findChildren<QDialog *>())
                if (dialog->isVisible())
                    return dialog;
            return static_cast<QDialog *>(nullptr);
        };
        QTRY_VERIFY(shown());
        QDialog *dialog = shown();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Transformation speed settings"));
        // Closed before the next command opens its dialog, otherwise shown() could return this one
        // again.
        dialog->reject();

        // A dialog of several parameter sets names each in its chooser.
        QAction *measure = menuAction(QStringLiteral("Measure"));
        QVERIFY(measure);
        measure->trigger();
        QTRY_VERIFY(shown());
        dialog = shown();
        auto *chooser = dialog->findChild<QComboBox *>();
        QVERIFY(chooser && chooser->count() > 1);
        for (int i = 0; i < chooser->count(); ++i)
            QVERIFY2(!chooser->itemText(i).trimmed().isEmpty(), qPrintable(QString::number(i)));
        dialog->reject();
    }

    // "Execute script" offers a file chooser and shows the last script selected, so that
    // a typed name replaces it.
    void executeScriptOffersAChooserAndReplacesTheLastName()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.qelscript"));
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("echo(first script ran)\n");
        // Closing flushes the script to disk before the program reads it.
        file.close();
        auto dialogShown = [] {
            for (QDialog *dialog : mainWindow()->findChildren<QDialog *>())
                if (dialog->isVisible())
                    return dialog;
            return static_cast<QDialog *>(nullptr);
        };
        QAction *execute = menuAction(QStringLiteral("Execute script"));
        QVERIFY(execute);
        execute->trigger();
        QTRY_VERIFY(dialogShown());
        QDialog *dialog = dialogShown();
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("browse")));
        auto *edit = dialog->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, first);
        // Marks the console's position before the run, so that only lines written afterwards are
        // searched. The search wants a whole line equal to the echoed text.
        const int before = consoleLineCount();
        QMetaObject::invokeMethod(dialog, "accept");
        idle();
        QTRY_VERIFY(consoleLines(before).contains(QStringLiteral("first script ran")));

        execute->trigger();
        QTRY_VERIFY(dialogShown());
        dialog = dialogShown();
        edit = dialog->findChild<QLineEdit *>();
        QCOMPARE(edit->text(), first);
        // The whole old name must be selected: typing then replaces it, while without a selection
        // the new name would be inserted into the old one.
        QCOMPARE(edit->selectedText(), first);
        QTest::keyClicks(edit, QStringLiteral("/other.qelscript"));
        QCOMPARE(edit->text(), QStringLiteral("/other.qelscript"));
        dialog->reject();
    }

    // Project -> Settings lists the settings groups; an entry opens that command's dialog,
    // and the transformation speeds show as sliders holding the stored speeds.
    void settingsViewOpensTheSettingsDialogs()
    {
        // Stored before the dialog opens, since the slider is expected to start from this value;
        // 42 is compared again at the end of the test.
        qel::main::Overseer::getInstance()->getQSettings()->setValue(QStringLiteral("settings/rightspeed"), 42);
        QMenu *project = menu(QStringLiteral("Project"));
        QVERIFY(project);
        QAction *entry = nullptr;
        for (QAction *action : project->actions())
            if (action->text() == QStringLiteral("Settings"))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        // The view is searched among the top-level widgets, not among the main window's children
        // as the dialogs are.
        auto findView = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *view = qobject_cast<qel::main::SettingsView *>(widget))
                    if (view->isVisible())
                        return view;
            return static_cast<qel::main::SettingsView *>(nullptr);
        };
        QTRY_VERIFY(findView());
        qel::main::SettingsView *view = findView();
        QTreeWidget *tree = view->getTree();
        QStringList groups;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            groups << tree->topLevelItem(i)->text(0);
        QVERIFY2(groups.contains(QStringLiteral("Project")), qPrintable(groups.join(',')));
        QVERIFY2(groups.contains(QStringLiteral("Scene")), qPrintable(groups.join(',')));
        // The entry sits below a group, so the search has to be recursive; a size of 1 also proves
        // that it is listed once.
        const QList<QTreeWidgetItem *> speed =
            tree->findItems(QStringLiteral("Transformation speed settings"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(speed.size(), 1);
        tree->setCurrentItem(speed.front());
        view->openCurrent();
        qel::main::ParameterWindow *window = nullptr;
        // The assignment inside the condition repeats with each poll and leaves the window found
        // in the variable.
        QTRY_VERIFY((window = mainWindow()->findChild<qel::main::ParameterWindow *>()) != nullptr);
        const QList<QSlider *> sliders = window->findChildren<QSlider *>();
        QCOMPARE(sliders.size(), 4);
        // The third slider shows the right speed. The index depends on the order in which the
        // sliders were added to the window, so a new or moved slider changes it.
        QCOMPARE(sliders[2]->value(), 42);
        window->reject();
        view->close();
    }

    // A command's dialog opens on values that run as they stand, and says below an entry
    // what its value means (what 0 stands for, the unit).
    void dialogsOpenOnUsableValuesWithAHint_data()
    {
        // The column names must match the QFETCH names below. The row "play-back delay" looks up
        // playtrajectory, finds the panel named delay, expects its field to read 40 and expects
        // the label delayHint to contain "in milliseconds".
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("hint");
        QTest::newRow("video width") << "grabvideo" << "width" << "0" << "0=window-width";
        QTest::newRow("video height") << "grabvideo" << "height" << "0" << "0=window-height";
        QTest::newRow("video in step with the path") << "grabvideo" << "sync" << "1" << "synced with the collisionpath";
        QTest::newRow("play-back delay") << "playtrajectory" << "delay" << "40" << "in milliseconds";
        QTest::newRow("play-back step width") << "playtrajectory" << "skip" << "1" << "Skip given positions";
        QTest::newRow("play-back loop time") << "playtrajectory" << "duration" << "10" << "in seconds";
        QTest::newRow("level of detail") << "setlod" << "percent" << "1" << "1=no simplification";
    }

    void dialogsOpenOnUsableValuesWithAHint()
    {
        QFETCH(QString, command);
        QFETCH(QString, parameter);
        QFETCH(QString, shown);
        QFETCH(QString, hint);
        qel::main::Command *registered = qel::main::CommandRegistry::getInstance()->getCommand(command);
        QVERIFY(registered);
        // The window is never shown here, and the pointer deletes it when the row ends.
        std::unique_ptr<QWidget> window(registered->getGUIWindow(&registered->getParameterSets()));
        QVERIFY(window);
        auto *panel = window->findChild<qel::main::ParameterPanel *>(parameter);
        QVERIFY(panel);
        QString text;
        // A check box has no text, so its state is turned into "1" or "0" to compare with the same
        // column as a line edit. Any other editor leaves the text empty and fails the comparison.
        if (auto *box = qobject_cast<QCheckBox *>(panel->getEditorWidget()))
            text = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *edit = qobject_cast<QLineEdit *>(panel->getEditorWidget()))
            text = edit->text();
        QCOMPARE(text, shown);
        auto *label = window->findChild<QLabel *>(parameter + QStringLiteral("Hint"));
        QVERIFY(label);
        QVERIFY2(label->text().contains(hint), qPrintable(label->text()));
    }
};

// The test class is declared in a source file, so the moc output included below has to be compiled
// with it.
QTEST_MAIN(TestProgramPanels)
#include "tst_programpanels.moc"
