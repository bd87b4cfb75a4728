// The welcome window under a real display: its buttons, what a click does, the argument
// rule of "showwelcomegui" and the window made from another thread.

#include "greeve/commands/WelcomeSettings.h"
#include "greeve/gui/WelcomeButton.h"
#include "greeve/gui/WelcomeGUI.h"
#include "greeve/gui/commands/ShowWelcomeGUI.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/util/Logger.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <xcb/xcb.h>

using qel::commands::welcome::ShowWelcomeGUI;
using qel::gui::welcome::WelcomeButton;
using qel::gui::welcome::WelcomeGUI;

namespace {

QStringList g_Warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_Warnings << message;
}

/// A command with one main-menu entry (and, for "loadmodel", a context-menu entry that
/// must not become a button).
class Probe : public qel::main::Command
{
public:
    Probe(const QString &name, const QString &text)
        : Command(new qel::main::CommandDescriptor(text, name),
                  new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, "File", 1, name, text))
    {
        if (name == QLatin1String("loadmodel"))
            addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                                        "scenetree", 1, name, "not a button"));
    }
    void execute() override {}
};

void registerProbe(const QString &name, const QString &text)
{
    qel::main::ModuleFactory::registerPrimaryCommand([name, text] { return new Probe(name, text); });
}

QStringList buttonTexts(const QWidget &window)
{
    QStringList out;
    for (const WelcomeButton *button : window.findChildren<WelcomeButton *>())
        out << button->text();
    return out;
}

QList<WelcomeGUI *> openWindows()
{
    QList<WelcomeGUI *> out;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<WelcomeGUI *>(widget))
            out << window;
    return out;
}

/// The root window's child that holds window: the window itself without a window manager,
/// the frame a reparenting window manager put around it otherwise; 0 when not found.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root)
{
    // A window lies a few frames deep at most; the bound keeps a broken tree from looping.
    for (int depth = 0; window != 0 && depth < 16; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

/// Whether upper lies above lower among the X root window's children (listed bottom to
/// top), asked over a connection of our own: what a user sees, with or without a window
/// manager (which stacks the frames it puts around the windows).
bool stackedAbove(WId upper, WId lower)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t upperTop = topLevelOf(connection, xcb_window_t(upper), root);
    const xcb_window_t lowerTop = topLevelOf(connection, xcb_window_t(lower), root);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    int upperAt = -1, lowerAt = -1;
    if (tree && upperTop != 0 && lowerTop != 0) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            upperAt = children[i] == upperTop ? i : upperAt;
            lowerAt = children[i] == lowerTop ? i : lowerAt;
        }
    }
    free(tree);
    xcb_disconnect(connection);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

/// What happened to welcome windows while it is installed on the application object
/// (application thread): shown, hidden, closed (by the window system or the program),
/// keys and clicks they got, deleted. A window that was shown and then went away says so.
class WelcomeEvents : public QObject
{
public:
    WelcomeEvents() { QApplication::instance()->installEventFilter(this); }
    ~WelcomeEvents() override { QApplication::instance()->removeEventFilter(this); }
    QString seen() const { return m_Seen.isEmpty() ? QStringLiteral("nothing") : m_Seen.join(QStringLiteral(", ")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!qobject_cast<WelcomeGUI *>(watched))
            return false;
        switch (event->type()) {
        case QEvent::Show: m_Seen << "shown"; break;
        case QEvent::Hide: m_Seen << "hidden"; break;
        case QEvent::Close: m_Seen << (event->spontaneous() ? "closed by the window system" : "closed"); break;
        case QEvent::KeyPress: m_Seen << QStringLiteral("key %1").arg(static_cast<QKeyEvent *>(event)->key()); break;
        case QEvent::MouseButtonPress: m_Seen << "mouse press"; break;
        case QEvent::DeferredDelete: m_Seen << "deleted"; break;
        default: break;
        }
        return false;
    }

private:
    QStringList m_Seen;
};

const char *const ClosedMeanwhile = "the welcome window was not shown or not above, or was closed meanwhile";

} // namespace

class TestWelcomeGUI : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::main::registerFrameworkCommands();
    }

    void missingCommandsAreLoggedAndTheOthersRemain();
    void oneButtonPerMainMenuAction();
    void clickRunsTheActionThenClosesAndStoresTheBox();
    void argumentRule_data();
    void argumentRule();
    void shownFromACommandThreadOnTheApplicationThread();
    void raisedAboveTheMainWindowAndClosedByEscape();
    void keptAboveAWindowShownAfterItsEventsRan();
};

void TestWelcomeGUI::missingCommandsAreLoggedAndTheOthersRemain()
{
    g_Warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    WelcomeGUI window;
    qInstallMessageHandler(previous);
    QCOMPARE(g_Warnings, (QStringList{"Command 'loadproject' not found", "Command 'loadmodel' not found",
                                      "Command 'viewscene' not found"}));
    QCOMPARE(buttonTexts(window).size(), 2);
}

void TestWelcomeGUI::oneButtonPerMainMenuAction()
{
    registerProbe("loadproject", "Load project");
    registerProbe("loadmodel", "Load model");
    registerProbe("viewscene", "View scene");
    WelcomeGUI window;
    const QStringList texts = buttonTexts(window);
    QCOMPARE(texts.size(), 5);
    QCOMPARE(texts.mid(0, 2), (QStringList{"Load project", "Load model"}));
    QCOMPARE(texts.at(3), QStringLiteral("View scene"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to QEL"));
    QCOMPARE(window.size(), QSize(591, 371));
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
}

void TestWelcomeGUI::clickRunsTheActionThenClosesAndStoresTheBox()
{
    qelSettings()->setValue(qel::commands::welcome::DoNotShowKey, false);
    QPointer<WelcomeGUI> window = new WelcomeGUI();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<QCheckBox *>("chkDonotStart")->setChecked(true);
    WelcomeButton *viewScene = nullptr;
    for (WelcomeButton *button : window->findChildren<WelcomeButton *>())
        if (button->text() == QLatin1String("View scene"))
            viewScene = button;
    QVERIFY(viewScene);
    // The action fires while the window is still there: the click triggers it first.
    bool windowOpenWhenTriggered = false;
    QAction *action = qel::main::ModuleManager::getInstance()->getCommand("viewscene")
                          ->getCommandGUIDescriptors().front()->getQAction();
    const QMetaObject::Connection connection = QObject::connect(
        action, &QAction::triggered, [&windowOpenWhenTriggered, &window] { windowOpenWhenTriggered = window && window->isVisible(); });
    QTest::mouseClick(viewScene, Qt::LeftButton);
    QObject::disconnect(connection);
    QVERIFY(windowOpenWhenTriggered);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toBool(), true);
}

void TestWelcomeGUI::argumentRule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no arguments at all") << QStringList{} << true;
    QTest::newRow("own path") << QStringList{"/opt/mavroscope/qel"} << true;
    QTest::newRow("own path in other letters") << QStringList{"/OPT/Mavroscope/QEL"} << true;
    QTest::newRow("a project file") << QStringList{"/opt/mavroscope/qel", "/scans/a.qelproject"} << false;
    QTest::newRow("a script") << QStringList{"/opt/mavroscope/qel", "--script", "a.qelscript"} << false;
    QTest::newRow("another program's path") << QStringList{"/usr/bin/other"} << false;
}

void TestWelcomeGUI::argumentRule()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);
    QCOMPARE(ShowWelcomeGUI::startedWithoutArguments(arguments, "/opt/mavroscope/qel"), shown);
}

void TestWelcomeGUI::shownFromACommandThreadOnTheApplicationThread()
{
    // Without a screen the command rightly shows no window (it logs "No screen").
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    for (WelcomeGUI *window : openWindows())
        delete window;
    qelSettings()->setValue(qel::commands::welcome::DoNotShowKey, true);
    ShowWelcomeGUI().execute();
    QVERIFY(openWindows().isEmpty());

    qelSettings()->setValue(qel::commands::welcome::DoNotShowKey, false);
    // Evidence for a failure: the command's own word on why it showed nothing, a hand-over
    // the application thread dropped, and what the window met.
    auto *capture = new qel::log::CapturingLogSink();
    const int sinkId = qel::log::Logger::getInstance()->addSink(std::unique_ptr<qel::log::LogSink>(capture));
    const auto removeSink = qScopeGuard([sinkId] { qel::log::Logger::getInstance()->removeSink(sinkId); });
    const WelcomeEvents events;
    std::atomic<bool> done{false};
    std::thread worker([&done] {
        ShowWelcomeGUI().execute();
        done = true;
    });
    // Joined on every way out of this function, a failed check's too (a thread left
    // unjoined ends the whole test program). The worker returns once the application
    // thread ran its hand-over, so that thread serves it meanwhile.
    const auto joinWorker = qScopeGuard([&] {
        while (!done)
            QTest::qWait(20);
        worker.join();
    });
    // What is asserted is waited for: the window shown by the application thread, not the
    // worker's return. The event loop runs meanwhile, which the hand-over needs. The limit
    // is generous for a loaded machine; a pass takes a few milliseconds.
    const auto shownWindows = [] {
        QList<WelcomeGUI *> shown;
        for (WelcomeGUI *window : openWindows())
            if (window->isVisible())
                shown << window;
        return shown;
    };
    // Which way it went wrong, if it did: a worker that returned without a window read the
    // settings or the screen wrong (the log says which), or its window went away again (the
    // events say how); one still waiting lost its hand-over.
    const auto state = [&] {
        QStringList logged;
        for (const qel::log::LogRecord &record : capture->records())
            if (record.category == QLatin1String("Welcome") || record.category == QLatin1String("Worker"))
                logged << record.message;
        return QStringLiteral("worker returned: %1, welcome windows: %2, shown: %3, do-not-show setting: %4, "
                              "the window met: %5, logged: %6")
            .arg(done ? "yes" : "no")
            .arg(openWindows().size())
            .arg(shownWindows().size())
            .arg(qelSettings()->value(qel::commands::welcome::DoNotShowKey).toString())
            .arg(events.seen())
            .arg(logged.isEmpty() ? QStringLiteral("nothing") : logged.join(QStringLiteral("; ")));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shownWindows().size() == 1, qPrintable(state()), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(done, qPrintable(state()), 30000);
    const QList<WelcomeGUI *> windows = openWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->thread(), QApplication::instance()->thread());
    windows.first()->close();
}

// At start-up the welcome window is shown while the modules start and the main window
// after it: without a window manager the main window would cover it. It comes up on top,
// and Escape closes it (sent to the window itself: the shared display's input focus may
// be another test's).
void TestWelcomeGUI::raisedAboveTheMainWindowAndClosedByEscape()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QPointer<WelcomeGUI> welcome = new WelcomeGUI();
    QWidget main;
    main.setGeometry(0, 0, 1000, 800);
    welcome->show();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Checked, not assumed, after each wait: input from elsewhere on the display (an
    // Escape, a click) closes the window, and the test then fails instead of crashing.
    QTRY_VERIFY2(welcome && stackedAbove(welcome->winId(), main.winId()), ClosedMeanwhile);
    QTest::keyClick(welcome.data(), Qt::Key_Escape);
    QTRY_VERIFY(welcome.isNull());
}

// At start-up the splash screen runs the event loop while the modules start: the welcome
// window's own raise is spent before the main window is made, which then covers it
// without a window manager. The window it keeps above brings it up again.
void TestWelcomeGUI::keptAboveAWindowShownAfterItsEventsRan()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QPointer<WelcomeGUI> welcome = new WelcomeGUI();
    QWidget main;
    main.setGeometry(0, 0, 1000, 800);
    welcome->keepAbove(&main);
    welcome->show();
    QTRY_VERIFY2(welcome && welcome->windowHandle() && welcome->windowHandle()->isExposed(), ClosedMeanwhile);
    QTest::qWait(50);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTRY_VERIFY2(welcome && stackedAbove(welcome->winId(), main.winId()), ClosedMeanwhile);
    welcome->close();
    QTRY_VERIFY(welcome.isNull());
}

QTEST_MAIN(TestWelcomeGUI)
#include "tst_welcomegui.moc"
