#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QMdiSubWindow>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>

using namespace programtest;

namespace {

void idle()
{
    QVERIFY(programtest::waitUntilIdle(60000));
}

void line(const QString &text)
{
    QVERIFY(qel::main::Overseer::getInstance()->executeNativeCommand(text));
    idle();
}

/// The main window's action of that caption (menus and tool bars).
QAction *anyAction(const QString &text)
{
    for (QToolBar *bar : mainWindow()->findChildren<QToolBar *>())
        for (QAction *action : bar->actions())
            if (action->text() == text)
                return action;
    return menuAction(text);
}

QMdiSubWindow *viewerWindow()
{
    for (QMdiSubWindow *window : mainWindow()->findChildren<QMdiSubWindow *>())
        if (window->windowTitle() == QStringLiteral("Collision groups"))
            return window;
    return nullptr;
}

} // namespace

/// The collision viewer in the running program over the sample jaws moved into contact,
/// opened from its tool-bar entry and from a script line, read back from the screen.
class TestProgramCollisionViewer : public QObject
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

    void viewerOverTheSampleJaws()
    {
        line(QStringLiteral("loadmodel(\"%1\",\"lower jaw\")").arg(sample("lower-jaw.ply")));
        line(QStringLiteral("loadmodel(\"%1\",\"upper jaw\")").arg(sample("upper-jaw.ply")));
        line(QStringLiteral("setrealtimecollision(0,50)"));
        line(QStringLiteral("activatecollision"));
        line(QStringLiteral("translate(\"upper jaw\",0,0,-3.2,0)"));
        for (int i = 0; i < 3; ++i)
            line(QStringLiteral("translate(\"upper jaw\",0,0,-0.15,0)"));

        QAction *open = anyAction(QStringLiteral("Collision viewer"));
        QVERIFY(open);
        open->trigger();
        idle();
        QTRY_VERIFY(viewerWindow() && viewerWindow()->isVisible());
        QMdiSubWindow *window = viewerWindow();
        auto *table = window->findChild<QTableWidget *>();
        auto *slider = window->findChild<QSlider *>();
        QVERIFY(table && slider);
        QTRY_COMPARE(slider->maximum(), 3);
        QTRY_COMPARE(slider->value(), 3);
        QVERIFY(table->rowCount() > 0);
        const QColor group = table->item(0, 5)->background().color();

        // The screen shows the rows: the first group's colour swatch is on it.
        window->resize(800, 400);
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(m_Dir.filePath(QStringLiteral("collision-viewer.png")));
        int swatch = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                swatch += shot.pixelColor(x, y).rgb() == group.rgb() ? 1 : 0;
        QVERIFY2(swatch > 50, qPrintable(QString::number(swatch)));

        // Closed, a script line opens the same window on the newest step again.
        window->close();
        slider->setValue(1);
        line(QStringLiteral("showcollisionviewer"));
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(viewerWindow(), window);
        QCOMPARE(slider->value(), 1); // the controller's current step is the viewer's
    }
};

QTEST_MAIN(TestProgramCollisionViewer)
#include "tst_programcollisionviewer.moc"
