#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

using namespace programtest;

namespace {

void idle()
{
    QVERIFY(programtest::waitUntilIdle(120000));
}

void run(const QString &line)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    idle();
}

QDockWidget *dock(const char *scriptName)
{
    return mainWindow()->findChild<QDockWidget *>(QString::fromLatin1(scriptName));
}

QImage view()
{
    qel::gui::ScenePanel *panel = qel::gui::Viewer::getInstance()->getActivePanel().data();
    return panel ? panel->grabFramebuffer().convertToFormat(QImage::Format_RGB32) : QImage();
}

/// The pixels that differ between two pictures of the same size.
int differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

double upperX()
{
    const auto upper = qel::scene::GlobalScene::get()->getSceneElement(QStringLiteral("upper jaw"));
    return upper ? (*upper->getTransformMatrix())[12] : -1;
}

/// Triggers the menu entry of a set-up window; the window's dock when it then shows, its
/// entry is checked and the mode entry is checked, else null.
QDockWidget *openedFromMenu(const QString &caption, const char *scriptName, const QString &mode)
{
    QAction *open = entry(caption);
    if (!open || !open->isCheckable())
        return nullptr;
    open->trigger();
    idle();
    QDockWidget *window = dock(scriptName);
    const bool shown = QTest::qWaitFor([&] { return window && window->isVisible() && open->isChecked()
                                                    && entry(mode)->isChecked(); },
                                       10000);
    return shown ? window : nullptr;
}

/// Types text into the dock's lambda field as the user does.
void typeLambda(QDockWidget *window, const QString &text)
{
    auto *field = window->findChild<QLineEdit *>();
    QVERIFY(field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace

/// The path set-up windows in the program: opened from the menu, a path built by script
/// lines and run with the window's own controls, and the scene following the slider.
class TestProgramPathSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        run(QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(qel::main::ScriptLine::quote(sample("lower-jaw.ply"))));
        run(QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(qel::main::ScriptLine::quote(sample("upper-jaw.ply"))));
        run(QStringLiteral("setrealtimecollision(0,50)"));
        run(QStringLiteral("activatecollision"));
    }

    void cleanupTestCase() { stopProgram(); }

    void theSimpleWindowRunsAPathAndShowsItsSteps()
    {
        entry(QStringLiteral("Advanced mode"))->trigger();
        idle();
        QDockWidget *window = openedFromMenu(QStringLiteral("Setup collisionpath"), "setuppath", QStringLiteral("Simple mode"));
        QVERIFY(window);

        // The upper jaw beside the lower one; both places of the path in view.
        run(QStringLiteral("translate(\"upper jaw\",160,0,0,0)"));
        run(QStringLiteral("fittoview"));
        run(QStringLiteral("addscenepathpoint(120,0,0)"));
        run(QStringLiteral("addscenepathpoint(160,0,0)"));
        auto *list = window->findChild<QListWidget *>();
        QTRY_COMPARE(list->count(), 2);

        auto *chooser = window->findChild<QComboBox *>();
        QTRY_COMPARE(chooser->count(), 2);
        chooser->setCurrentIndex(chooser->findText(QStringLiteral("upper jaw")));
        typeLambda(window, QStringLiteral("5"));
        auto *start = window->findChild<QPushButton *>();
        QVERIFY(start->isEnabled());
        const int console = consoleLineCount();
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(consoleLines(console).join(QLatin1Char('\n')).contains(QStringLiteral("accepted steps")),
                                 120000);
        idle();
        auto *slider = window->findChild<QSlider *>();
        QTRY_VERIFY2(slider->isEnabled() && slider->maximum() >= 2,
                     qPrintable(consoleLines(console).join(QLatin1Char('|'))));
        QVERIFY(start->isEnabled());

        // The scene shows the step the slider stands on: the jaw at the path's end, then at its
        // start, then at the end again as before.
        slider->setValue(slider->maximum());
        QTRY_COMPARE(qRound(upperX()), 160);
        QImage atEnd;
        QTRY_VERIFY((atEnd = view(), differing(atEnd, view()) == 0 && !atEnd.isNull()));
        slider->setValue(0);
        QTRY_COMPARE(qRound(upperX()), 120);
        QTRY_VERIFY2(differing(atEnd, view()) > 1000, qPrintable(QString::number(differing(atEnd, view()))));
        slider->setValue(slider->maximum());
        QTRY_VERIFY2(differing(atEnd, view()) == 0, qPrintable(QString::number(differing(atEnd, view()))));

        QAction *open = entry(QStringLiteral("Setup collisionpath"));
        open->trigger();
        idle();
        QTRY_VERIFY(!window->isVisible());
        QTRY_VERIFY(!open->isChecked());
    }

    void theTriangleWindowRunsATrianglePath()
    {
        QDockWidget *window = openedFromMenu(QStringLiteral("Setup advanced collisionpath"), "setuptrianglepath",
                                             QStringLiteral("Advanced mode"));
        QVERIFY(window);

        run(QStringLiteral("addscenetriangle(160,0,0,165,0,0,160,5,0,\"upper jaw\")"));
        run(QStringLiteral("addscenetriangle(150,10,0,155,10,0,150,15,0,\"upper jaw\")"));
        auto *list = window->findChild<QListWidget *>();
        QTRY_COMPARE(list->count(), 2);
        // Hiding leaves the mode as it is.
        QAction *open = entry(QStringLiteral("Setup advanced collisionpath"));
        open->trigger();
        idle();
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(entry(QStringLiteral("Advanced mode"))->isChecked());
        open->trigger();
        idle();
        QTRY_VERIFY(window->isVisible());
        if (!qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("starttriangletrajectory")))
            QSKIP("the triangle trajectory command is not part of this build");
        typeLambda(window, QStringLiteral("2"));
        auto *start = window->findChild<QPushButton *>();
        QTRY_VERIFY(start->isEnabled());
        const int console = consoleLineCount();
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(consoleLines(console).join(QLatin1Char('\n')).contains(QStringLiteral("accepted steps")),
                                 120000);
        idle();
        // The window, disabled while the run went, shows the result's steps.
        QTRY_VERIFY(window->isEnabled());
        auto *slider = window->findChild<QSlider *>();
        QTRY_VERIFY2(slider->isEnabled() && slider->maximum() >= 1,
                     qPrintable(consoleLines(console).join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestProgramPathSetup)
#include "tst_programpathsetup.moc"
