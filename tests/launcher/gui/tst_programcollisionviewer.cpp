#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QRegularExpression>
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

/// The viewer's total area as it reads on the screen ("<number> <unit>", the first of the
/// two area labels).
QString totalArea(QMdiSubWindow *window)
{
    static const QRegularExpression area(QStringLiteral("^[-+0-9.e]+ \\S+$"));
    for (QLabel *label : window->findChildren<QLabel *>())
        if (area.match(label->text()).hasMatch())
            return label->text();
    return QString();
}

/// The rows of the viewer's table as "model: group", sorted.
QStringList rows(QTableWidget *table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, 0)->text() + QStringLiteral(": ") + table->item(row, 1)->text();
    out.sort();
    return out;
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

    // The project loaded again with the viewer open: it shows the loaded groups of the step it
    // shows, with their area, without a change of step.
    void viewerShowsAReloadedProject()
    {
        QMdiSubWindow *window = viewerWindow();
        QVERIFY(window && window->isVisible());
        auto *table = window->findChild<QTableWidget *>();
        auto *slider = window->findChild<QSlider *>();
        // The first move made no contact: every step left has groups.
        line(QStringLiteral("deletetimesteps(0,0)"));
        QTRY_COMPARE(slider->maximum(), 2);
        QList<QStringList> before;
        QStringList areas;
        for (int t = 0; t <= 2; ++t) {
            slider->setValue(t);
            idle();
            before << rows(table);
            areas << totalArea(window);
            QVERIFY(!before.last().isEmpty());
        }
        const QString file = m_Dir.filePath(QStringLiteral("viewer.qelproject"));
        line(QStringLiteral("saveproject(\"%1\")").arg(file));
        line(QStringLiteral("loadproject(\"%1\")").arg(file));
        QTRY_COMPARE(slider->maximum(), 2);
        const int shown = slider->value();
        QTRY_COMPARE(rows(table), before.value(shown));
        QCOMPARE(totalArea(window), areas.value(shown));
    }
};

QTEST_MAIN(TestProgramCollisionViewer)
#include "tst_programcollisionviewer.moc"
