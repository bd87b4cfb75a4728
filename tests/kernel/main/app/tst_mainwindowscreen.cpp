// The main window on its screen with docks whose least sizes add up past the screen (as
// the simple controls and the savepoints stacked on the right, the scene tree and the
// console below): it stays within the screen's available area, and its status bar with the
// Stop control on it. Offscreen in the suite; a second entry runs it on an X screen of
// 1600 x 1000 (tests/kernel/main/app/CMakeLists.txt).
#include "kernel/main/app/MainWindow.h"
#include "kernel/main/app/RunningCommandsControl.h"

#include <QDockWidget>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using qel::main::MainWindow;

namespace {

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestMainWindowScreen : public QObject
{
    Q_OBJECT
private slots:
    void fitsItsScreenWithTheDocksOpen_data()
    {
        QTest::addColumn<bool>("docksBeforeShow");
        QTest::newRow("docks opened on the shown window") << false;
        QTest::newRow("docks there before the window shows") << true;
    }

    void fitsItsScreenWithTheDocksOpen()
    {
        QFETCH(bool, docksBeforeShow);
        MainWindow window;
        const QRect available = window.screen()->availableGeometry();
        // Least sizes in screen heights: together about 1.5 screens on the right.
        const auto addDock = [&window, &available](Qt::DockWidgetArea area, double screens) {
            auto *dock = new QDockWidget(QStringLiteral("dock"), &window);
            auto *content = new QWidget(dock);
            content->setMinimumSize(200, int(available.height() * screens));
            dock->setWidget(content);
            window.addDockWidget(area, dock);
            return dock;
        };
        QList<QDockWidget *> docks;
        const auto openDocks = [&] {
            docks << addDock(Qt::RightDockWidgetArea, 0.8) << addDock(Qt::RightDockWidgetArea, 0.7)
                  << addDock(Qt::BottomDockWidgetArea, 0.35) << addDock(Qt::BottomDockWidgetArea, 0.3);
        };
        if (docksBeforeShow)
            openDocks();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!docksBeforeShow)
            openDocks();
        for (QDockWidget *dock : docks)
            QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 30000); // generous for a loaded machine

        const QSize frame = window.frameGeometry().size() - window.geometry().size();
        const QSize room = available.size() - frame;
        QVERIFY2(window.minimumSizeHint().height() <= room.height() && window.minimumSizeHint().width() <= room.width(),
                 qPrintable(text(QRect(QPoint(), window.minimumSizeHint())) + QStringLiteral(" on ") + text(available)));
        QVERIFY(window.minimumSize().height() <= room.height() && window.minimumSize().width() <= room.width());
        // Laid out once the docks' events ran.
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window.frameGeometry()),
                                  qPrintable(text(window.frameGeometry()) + QStringLiteral(" on ") + text(available)),
                                  30000);
        // The Stop control shows while a command the user may stop runs.
        auto *control = window.findChild<qel::main::RunningCommandsControl *>();
        QVERIFY(control);
        control->show();
        QToolButton *stop = control->getStopButton();
        stop->show();
        QTRY_VERIFY_WITH_TIMEOUT(stop->isVisible(), 30000);
        const QRect stopOnScreen(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size())),
                                  qPrintable(text(stopOnScreen) + QStringLiteral(" on ") + text(available)), 30000);
    }
};

QTEST_MAIN(TestMainWindowScreen)
#include "tst_mainwindowscreen.moc"
