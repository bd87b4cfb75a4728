/*
 * Tests the savepoint panel, a table with a row for each savepoint, a column for each type and the
 * name in the last column. Changes to the HistoryHandler show up in the panel's model, while
 * restoring and deleting in the panel produce command lines, which the Panel helper collects.
 * init() registers three types before a test builds its panel, and cleanup() resets the handler
 * afterwards. The last test leaves the helper aside and runs the real command that shows and hides
 * the panel's dock.
 */
#include "tests/marrable/HistoryTestSupport.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/app/Overseer.h"
#include "marrable/gui/SavepointGUI.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using qel::gui::history::SavepointGUI;
using qel::history::HistoryHandler;
using qel::history::Savepoint;
using namespace historytest;

namespace {

QIcon colourIcon(Qt::GlobalColor colour)
{
    // The filled pixmap makes the icon non-null; the tests tell a held type from an empty cell by
    // that.
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

void registerTypes()
{
    HistoryHandler *handler = HistoryHandler::getInstance();
    // The order of registration is not alphabetical, so the sorted columns expected below cannot
    // come from it.
    handler->registerType("selection", new HistoryHandler::Callback(), "Selection", colourIcon(Qt::green));
    handler->registerType("collisions", new HistoryHandler::Callback(), "Collisions", colourIcon(Qt::red));
    handler->registerType("positions", new HistoryHandler::Callback(), "Positions", colourIcon(Qt::blue));
}

// The returned pointer is borrowed: the handler owns the savepoint until removeSavepoint() hands
// it back.
Savepoint *addSavepoint(const QString &name, const QStringList &types)
{
    auto *savepoint = new Savepoint(name);
    for (const QString &type : types)
        savepoint->addData(type, "x");
    HistoryHandler::getInstance()->addSavepoint(savepoint);
    return savepoint;
}

/// A panel whose command lines are collected instead of run.
struct Panel
{
    SavepointGUI gui;
    QStringList lines;
    Panel()
    {
        // The runner captures this, so a Panel has to stay where it was constructed.
        gui.setLineRunner([this](const QString &line) { lines << line; });
    }
    // Finds the column of a type by the tooltip of its header in lower case: "Positions" matches
    // "positions". This works because the labels used here are the type names with a capital. The
    // result is an invalid index if the panel has no such column.
    QModelIndex cell(int row, const QString &type) const
    {
        for (int column = 0; column < gui.nameColumn(); ++column)
            if (gui.model()->horizontalHeaderItem(column)->toolTip().toLower() == type)
                return gui.model()->index(row, column);
        return QModelIndex();
    }
};

} // namespace

class TestSavepointGUI : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_Settings.isValid());
        // Sends the settings to a temporary file, so a value stored by a test does not end up in
        // the user's own settings.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Settings.filePath("settings.ini"));
    }

    void init() { registerTypes(); }
    void cleanup() { resetHandler(); }

    void columnsFollowTheRegistry()
    {
        Panel panel;
        // Three types fill columns 0 to 2, which makes 3 the name column.
        QCOMPARE(panel.gui.nameColumn(), 3);
        QStringList tips;
        for (int column = 0; column < 3; ++column)
            tips << panel.gui.model()->horizontalHeaderItem(column)->toolTip();
        QCOMPARE(tips, (QStringList{"Collisions", "Positions", "Selection"}));
        QCOMPARE(panel.gui.model()->horizontalHeaderItem(3)->text(), QStringLiteral("Name"));
        QCOMPARE(panel.gui.typeBoxes().size(), 3);
        // The boxes come in the order of the columns, and each carries its type name as a
        // property, since the label may differ from it.
        QCOMPARE(panel.gui.typeBoxes()[1]->property("typeName").toString(), QStringLiteral("positions"));
    }

    void rowsFollowTheHandler()
    {
        // Added before the panel exists, so the panel has to read the present list when it is
        // built. The one added later reaches it through the handler's event.
        addSavepoint("before", {"positions"});
        Panel panel;
        QCOMPARE(panel.gui.model()->rowCount(), 1);
        Savepoint *later = addSavepoint("later", {"selection", "collisions"});
        QCOMPARE(panel.gui.model()->rowCount(), 2);
        QCOMPARE(panel.gui.model()->item(1, 3)->text(), QStringLiteral("later"));
        QVERIFY(!panel.gui.model()->itemFromIndex(panel.cell(1, "selection"))->icon().isNull());
        QVERIFY(panel.gui.model()->itemFromIndex(panel.cell(1, "positions"))->icon().isNull());
        // The savepoint is deleted right after this call, so the panel must have let go of it by
        // then.
        HistoryHandler::getInstance()->removeSavepoint(later);
        delete later;
        QCOMPARE(panel.gui.model()->rowCount(), 1);
        QCOMPARE(panel.gui.model()->item(0, 3)->text(), QStringLiteral("before"));
    }

    void typesOutsideTheColumns_data()
    {
        QTest::addColumn<bool>("registerLater");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<int>("nameColumn");
        // A type that is not in the registry gets a warning and no column; the savepoint's other
        // types are still shown.
        QTest::newRow("never registered") << false << true << 3;
        // A type that was registered in the meantime gets a column of its own, which pushes the
        // name column from 3 to 4.
        QTest::newRow("registered after the panel was built") << true << false << 4;
    }

    void typesOutsideTheColumns()
    {
        QFETCH(bool, registerLater);
        QFETCH(bool, logged);
        QFETCH(int, nameColumn);
        addSavepoint("before", {"positions"});
        Panel panel;
        if (registerLater)
            HistoryHandler::getInstance()->registerType("trajectory", new HistoryHandler::Callback(), "Trajectory",
                                                        colourIcon(Qt::yellow));
        CapturedLog log;
        addSavepoint("late", {"positions", "trajectory"});
        QCOMPARE(log.contains("Type trajectory is not registered.", qel::log::Warning), logged);
        QCOMPARE(log.contains("Type positions is not registered."), false);
        QCOMPARE(panel.gui.nameColumn(), nameColumn);
        QCOMPARE(panel.gui.model()->columnCount(), nameColumn + 1);
        // The row that was there before has to keep its name under the moved heading.
        QCOMPARE(panel.gui.model()->item(0, nameColumn)->text(), QStringLiteral("before"));
        QCOMPARE(panel.gui.model()->item(1, nameColumn)->text(), QStringLiteral("late"));
        QCOMPARE(panel.gui.model()->horizontalHeaderItem(nameColumn)->text(), QStringLiteral("Name"));
        QVERIFY(!panel.gui.model()->itemFromIndex(panel.cell(1, "positions"))->icon().isNull());
        if (registerLater) {
            QStandardItem *late = panel.gui.model()->itemFromIndex(panel.cell(1, "trajectory"));
            QVERIFY(late);
            QCOMPARE(late->toolTip(), QStringLiteral("Trajectory, click to disable"));
            // The older savepoint does not hold the new type, so its cell in the added column is
            // empty.
            QVERIFY(panel.gui.model()->itemFromIndex(panel.cell(0, "trajectory"))->icon().isNull());
            QCOMPARE(panel.gui.typeBoxes().size(), 4);
            panel.gui.restoreSavepoint(panel.gui.model()->index(1, nameColumn));
            // The types are named in the order of the columns.
            QCOMPARE(panel.lines, QStringList{"restoresavepoint(late,[positions,trajectory])"});
        }
    }

    void clickingTypeCells()
    {
        addSavepoint("s", {"positions"});
        Panel panel;
        QStandardItem *held = panel.gui.model()->itemFromIndex(panel.cell(0, "positions"));
        const QString tip = held->toolTip();
        QCOMPARE(tip, QStringLiteral("Positions, click to disable"));
        // Remembers the icon's identity. The comparison at the end then shows that the original
        // icon is put back after two clicks, not merely a similar one.
        const qint64 iconKey = held->icon().cacheKey();

        panel.gui.toggleRestoreType(panel.cell(0, "selection"));
        // The savepoint does not hold this type, so the click has no effect: the mark is not set
        // to false but stays absent.
        QVERIFY(panel.gui.model()->itemFromIndex(panel.cell(0, "selection"))->data(SavepointGUI::LeftOutRole).isNull());

        panel.gui.toggleRestoreType(panel.cell(0, "positions"));
        // A held type is part of a restore until it is clicked; the mark takes it out, and a
        // second click brings it back.
        QVERIFY(held->data(SavepointGUI::LeftOutRole).toBool());
        QCOMPARE(held->toolTip(), QStringLiteral("Positions, click to enable"));
        panel.gui.toggleRestoreType(panel.cell(0, "positions"));
        QVERIFY(!held->data(SavepointGUI::LeftOutRole).toBool());
        QCOMPARE(held->toolTip(), tip);
        QCOMPARE(held->icon().cacheKey(), iconKey);
    }

    void restoreNamesTheTypesNotLeftOut_data()
    {
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<QString>("line");
        // The savepoint was given "positions" first, but the line follows the columns and starts
        // with "collisions".
        QTest::newRow("all held types") << QStringList() << "restoresavepoint(s,[collisions,positions])";
        QTest::newRow("one left out") << QStringList{"collisions"} << "restoresavepoint(s,[positions])";
        QTest::newRow("both left out") << QStringList{"collisions", "positions"} << "restoresavepoint(s)";
    }

    void restoreNamesTheTypesNotLeftOut()
    {
        QFETCH(QStringList, leftOut);
        QFETCH(QString, line);
        addSavepoint("s", {"positions", "collisions"});
        Panel panel;
        for (const QString &type : leftOut)
            panel.gui.toggleRestoreType(panel.cell(0, type));
        // Column 0 is as good as the name column, since the row alone decides which savepoint is
        // meant.
        panel.gui.restoreSavepoint(panel.gui.model()->index(0, 0));
        QCOMPARE(panel.lines, QStringList{line});
    }

    void renamingTheNameCellRenamesTheSavepoint()
    {
        Savepoint *savepoint = addSavepoint("old", {"positions"});
        Panel panel;
        // Setting the text makes the model report a changed item, just as an edit in the view
        // does.
        panel.gui.model()->item(0, 3)->setText("new");
        QCOMPARE(savepoint->getName(), QStringLiteral("new"));
        // The line refers to the savepoint by name, so it has to carry the new one.
        panel.gui.restoreSavepoint(panel.gui.model()->index(0, 3));
        QCOMPARE(panel.lines, QStringList{"restoresavepoint(new,[positions])"});
    }

    void deleteWithoutQuestionWhenTheSettingSaysSo()
    {
        // Turns the question off, as a dialog would wait for an answer that does not come in a
        // test.
        qel::main::Overseer::getInstance()->getQSettings()->setValue("settings/minorsecurityquestions", false);
        addSavepoint("gone", {"positions"});
        Panel panel;
        panel.gui.deleteSavepoint(panel.gui.model()->index(0, 3));
        QCOMPARE(panel.lines, QStringList{"deletesavepoint(gone)"});
        // An invalid index, as given when nothing is selected, produces no line, so the count
        // stays at 1.
        panel.gui.deleteSavepoint(QModelIndex());
        QCOMPARE(panel.lines.size(), 1);
    }

    void showCommandTogglesTheDockAndItsCheckMark()
    {
        // A dock counts as visible only while its window is shown, so the window is opened first.
        QMainWindow *window = qel::main::Overseer::getInstance()->getMainWindow();
        window->show();
        qel::main::Command *primary = qel::main::CommandRegistry::getInstance()->getCommand("showsavepoints");
        QVERIFY(primary);
        QAction *action = primary->getCommandGUIDescriptors().front()->getQAction();
        QVERIFY(action->isCheckable()); // a switch in the menu before its first run

        primary->execute();
        QDockWidget *dock = qel::main::Overseer::getInstance()->findDockWidget("Savepoints");
        QVERIFY(dock);
        QVERIFY(qobject_cast<SavepointGUI *>(dock->widget()));
        QVERIFY(!dock->isHidden());
        QVERIFY(action->isChecked());

        // The dock can be seen at this point, so running the command again hides it and clears the
        // check mark.
        primary->execute();
        QVERIFY(dock->isHidden());
        QVERIFY(!action->isChecked());

        primary->execute();
        QVERIFY(action->isChecked());
        // Closing the dock itself bypasses the command, yet the check mark has to follow.
        dock->close();
        QVERIFY(!action->isChecked());

        // A dock the user cannot see (here: its main window is hidden) is not hidden by
        // the command but shown, so it is there once the window comes back.
        primary->execute();
        QVERIFY(dock->isVisible());
        window->hide();
        QVERIFY(!dock->isVisible());
        // isVisible() is false because the window is hidden, while isHidden() tells whether the
        // dock itself was hidden. A command that looked at isHidden() alone would take this dock
        // for a shown one and hide it.
        QVERIFY(!dock->isHidden());
        primary->execute();
        QVERIFY(!dock->isHidden());
        window->show();
        QVERIFY(dock->isVisible());
        QVERIFY(action->isChecked());
    }

private:
    // Removed from the disk, with the settings file in it, when the test object is destroyed.
    QTemporaryDir m_Settings;
};

// The panel, the dock and the main window are widgets and need the full application object.
QTEST_MAIN(TestSavepointGUI)
#include "tst_savepointgui.moc"
