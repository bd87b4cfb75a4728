#include "quarrow/RenderTestSupport.h"

#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/editor/ReportEditor.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

using namespace qel::diagram::report;
using qel::diagram::report::gui::ReportEditor;
using qel::diagram::report::gui::ReportViewer;

namespace {

/// A main window as the program's: "Undo" and "Redo" entries of its menu with the
/// platform's keys (and Ctrl+Y), which reach every window of its workspace.
struct MainWindowStandIn
{
    QMainWindow window;
    // Made without a parent; setCentralWidget() in the constructor hands it to the window, which
    // then deletes it.
    QMdiArea *workspace = new QMdiArea();
    QAction *undo = nullptr;
    QAction *redo = nullptr;
    int undone = 0;
    int redone = 0;

    MainWindowStandIn()
    {
        window.setCentralWidget(workspace);
        QMenu *edit = window.menuBar()->addMenu(QStringLiteral("Edit"));
        undo = edit->addAction(QStringLiteral("Undo"));
        undo->setShortcut(QKeySequence(QKeySequence::Undo));
        redo = edit->addAction(QStringLiteral("Redo"));
        // The platform's own redo keys differ, so Ctrl+Y and Ctrl+Shift+Z are appended. The redo
        // keys pressed by the rows therefore belong to this entry on every platform.
        QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
        redoKeys << QKeySequence(Qt::CTRL + Qt::Key_Y) << QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z);
        redo->setShortcuts(redoKeys);
        QObject::connect(undo, &QAction::triggered, [this] { ++undone; });
        QObject::connect(redo, &QAction::triggered, [this] { ++redone; });
        window.resize(900, 700);
    }

    // addSubWindow() wraps the widget in a QMdiSubWindow and takes ownership, which is why the
    // tests create the widgets with a bare new. The tests later find the wrapper again through
    // parentWidget().
    QMdiSubWindow *add(QWidget *widget)
    {
        QMdiSubWindow *sub = workspace->addSubWindow(widget);
        sub->showMaximized();
        return sub;
    }

    // Returns false if the window is not exposed within Qt's default timeout. Focus and key
    // presses need a shown window, so callers stop on false.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    /// Presses the key in the widget as a user does, with the main window active (the
    /// suite's tests share one X server; another test's window may take the focus).
    void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers)
    {
        QApplication::setActiveWindow(&window);
        target->setFocus();
        // keyClick() offers the key to the shortcuts before delivering it, as a real press does. A
        // widget that accepts the ShortcutOverride event keeps the key; otherwise the matching
        // menu entry runs.
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
};

// The first two are tabs of the same ReportEditor; the others are separate sub-windows.
enum Target { EditorDesign, EditorCode, Viewer, OtherWindow };

} // namespace

// Lets the enum travel in a QVariant, which addColumn<Target>() and QFETCH need. The macro has to
// stand at global scope, so it follows the namespace.
Q_DECLARE_METATYPE(Target)

class TestReportUndoKeys : public QObject
{
    Q_OBJECT

private slots:
    // While a report window has the focus, the undo and redo keys never reach the main
    // window's entries (which undo the scene's moves); another workspace window still does.
    void undoKeysStayInReportWindows_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The expected sum of both counters, so one column serves undo and redo rows alike.
        QTest::addColumn<int>("mainWindowRuns");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("design, Ctrl+Z") << EditorDesign << int(Qt::Key_Z) << ctrl << 0;
        QTest::newRow("design, Ctrl+Y") << EditorDesign << int(Qt::Key_Y) << ctrl << 0;
        QTest::newRow("design, Ctrl+Shift+Z") << EditorDesign << int(Qt::Key_Z) << ctrlShift << 0;
        QTest::newRow("code, Ctrl+Z") << EditorCode << int(Qt::Key_Z) << ctrl << 0;
        QTest::newRow("code, Ctrl+Y") << EditorCode << int(Qt::Key_Y) << ctrl << 0;
        QTest::newRow("viewer, Ctrl+Z") << Viewer << int(Qt::Key_Z) << ctrl << 0;
        QTest::newRow("viewer, Ctrl+Y") << Viewer << int(Qt::Key_Y) << ctrl << 0;
        // These two rows prove that the menu's keys work at all. Without them the zeros above
        // would also pass if no key ever arrived.
        QTest::newRow("another window, Ctrl+Z") << OtherWindow << int(Qt::Key_Z) << ctrl << 1;
        QTest::newRow("another window, Ctrl+Y") << OtherWindow << int(Qt::Key_Y) << ctrl << 1;
    }

    void undoKeysStayInReportWindows()
    {
        QFETCH(Target, target);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, mainWindowRuns);
        MainWindowStandIn main;
        // All three windows are opened for every row, so that rows differ just in which one has
        // the focus and which key is pressed.
        auto *editor = new ReportEditor();
        main.add(editor);
        auto *viewer = new ReportViewer(rendertest::colouredForm({QSizeF(50, 50)}));
        main.add(viewer);
        auto *other = new QWidget();
        other->setFocusPolicy(Qt::StrongFocus);
        main.add(other);
        QVERIFY(main.show());

        QWidget *focused = other;
        if (target == EditorDesign || target == EditorCode) {
            // The sub-windows are maximized and cover one another, so the tested one is activated
            // before its widget gets the focus.
            main.workspace->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(editor->parentWidget()));
            // Tab 0 holds the code and tab 1 the design. The switch comes before the press, since
            // a widget on a hidden page cannot take the focus.
            editor->getTabs()->setCurrentIndex(target == EditorCode ? 0 : 1);
            focused = target == EditorCode ? static_cast<QWidget *>(editor->getCodeEdit())
                                           : static_cast<QWidget *>(editor->getDesignView());
        } else if (target == Viewer) {
            main.workspace->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(viewer->parentWidget()));
            focused = viewer->getView();
        } else {
            main.workspace->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(other->parentWidget()));
        }
        main.press(focused, key, Qt::KeyboardModifiers(modifiers));
        // For the other window Ctrl+Z gives 1 + 0 and Ctrl+Y gives 0 + 1, so both match the
        // expected 1.
        QCOMPARE(main.undone + main.redone, mainWindowRuns);
    }

    // The code's own typing is still undone by Ctrl+Z and redone by Ctrl+Shift+Z or Ctrl+Y,
    // as in the main window.
    void theCodeUndoesItsOwnTyping_data()
    {
        QTest::addColumn<int>("redoModifiers");
        QTest::addColumn<int>("redoKey");
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z);
        QTest::newRow("Ctrl+Y") << int(Qt::ControlModifier) << int(Qt::Key_Y);
    }

    void theCodeUndoesItsOwnTyping()
    {
        QFETCH(int, redoModifiers);
        QFETCH(int, redoKey);
        MainWindowStandIn main;
        auto *editor = new ReportEditor();
        main.add(editor);
        QVERIFY(main.show());
        editor->getTabs()->setCurrentIndex(0);
        gui::CodeEdit *code = editor->getCodeEdit();
        const QString before = code->toPlainText();
        // Ctrl+End moves the cursor behind the existing text, so the typing is added and replaces
        // nothing.
        main.press(code, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(code, QStringLiteral("<!-- typed -->"));
        const QString typed = code->toPlainText();
        // Guards the checks below: if no character had arrived, before and typed would be equal
        // and undo would seem to work.
        QVERIFY(typed != before);
        main.press(code, Qt::Key_Z, Qt::ControlModifier);
        // A single Ctrl+Z has to take back all 14 typed characters, so the run of key clicks must
        // count as one undo step.
        QCOMPARE(code->toPlainText(), before);
        main.press(code, redoKey, Qt::KeyboardModifiers(redoModifiers));
        QCOMPARE(code->toPlainText(), typed);
        // The text could be right while the menu's entry ran too, so the counters are checked as
        // well.
        QCOMPARE(main.undone + main.redone, 0);
    }
};

QTEST_MAIN(TestReportUndoKeys)
#include "tst_reportundokeys.moc"
