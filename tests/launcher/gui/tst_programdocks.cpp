// Every dock of the Windows menu switched on at once, in the real program on its screen
// (the suite's screen, and once more on screens of 1280 x 800 and 1024 x 768:
// tests/launcher/gui/CMakeLists.txt): each dock's controls stay reachable. A control is
// reachable when it lies whole on the screen, inside its dock and under no other dock, or
// inside a scroll area whose view does.
#include "ProgramFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace programtest;

namespace {

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QSlider *>(widget);
}

/// The innermost scroll area between the widget and the dock (its view's viewport), or null.
QWidget *scrollingView(QWidget *widget, QDockWidget *dock)
{
    for (QWidget *up = widget->parentWidget(); up && up != dock; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up))
            if (area->widget() && area->widget()->isAncestorOf(widget))
                return area->viewport();
    }
    return nullptr;
}

/// The docks a user sees: shown, docked, and not behind another dock's tab.
QList<QDockWidget *> shownDocks()
{
    QList<QDockWidget *> docks;
    for (QDockWidget *dock : mainWindow()->findChildren<QDockWidget *>())
        if (dock->isVisible() && !dock->isFloating() && !dock->visibleRegion().isEmpty())
            docks << dock;
    return docks;
}

} // namespace

class TestProgramDocks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        // As a user does on a small screen.
        mainWindow()->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase() { stopProgram(); }

    void everyDocksControlsCanBeReached()
    {
        QMenu *windows = menu(QStringLiteral("Windows"));
        QVERIFY(windows);
        int switched = 0;
        for (QAction *action : windows->actions()) {
            if (action->isCheckable() && !action->isChecked() && action->isEnabled()) {
                action->trigger();
                ++switched;
            }
        }
        QVERIFY(switched > 3);
        QVERIFY(waitUntilIdle(60000));
        const QRect screen = mainWindow()->screen()->availableGeometry();
        QList<QDockWidget *> docks;
        for (QDockWidget *dock : mainWindow()->findChildren<QDockWidget *>())
            if (dock->isVisible() && !dock->isFloating())
                docks << dock;
        QVERIFY(docks.size() > 3);
        QStringList unreachable;
        for (QDockWidget *dock : docks) {
            // A dock behind a tab comes to the front first.
            dock->raise();
            QTRY_VERIFY_WITH_TIMEOUT(!dock->visibleRegion().isEmpty(), 10000);
            QCoreApplication::processEvents();
            const QRect dockRect = globalRect(dock);
            const QList<QDockWidget *> shown = shownDocks();
            const auto covered = [&](const QRect &rect) {
                for (QDockWidget *other : shown)
                    if (other != dock && !other->isAncestorOf(dock) && globalRect(other).intersects(rect))
                        return true;
                return false;
            };
            const auto inReach = [&](const QRect &rect) {
                return screen.contains(rect) && dockRect.contains(rect) && !covered(rect);
            };
            for (QWidget *control : dock->findChildren<QWidget *>()) {
                if (!isControl(control) || !control->isVisibleTo(dock) || control->size().isEmpty())
                    continue;
                // A control of a scroll area is reached by scrolling: its view must be.
                QWidget *view = scrollingView(control, dock);
                const QRect rect = view ? globalRect(view) : globalRect(control);
                const bool usable = view ? rect.height() >= 24 && rect.width() >= 24 : true;
                if (!usable || !inReach(rect)) {
                    const QString name = control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                                         : control->objectName();
                    unreachable << QStringLiteral("%1: %2 at %3%4 (dock at %5, screen %6)")
                                       .arg(dock->windowTitle(), name, text(rect),
                                            view ? QStringLiteral(" (its scroll view)") : QString(), text(dockRect),
                                            text(screen));
                }
            }
        }
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestProgramDocks)
#include "tst_programdocks.moc"
