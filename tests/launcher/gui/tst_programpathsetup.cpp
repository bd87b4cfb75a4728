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
#include <QToolBar>

using namespace programtest;

namespace {

void idle()
{
    QTRY_VERIFY_WITH_TIMEOUT(qel::main::CommandProcessor::getInstance()->waitForIdle(0), 120000);
}

void run(const QString &line)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    idle();
}

QAction *entry(const QString &text)
{
    if (QAction *action = menuAction(text))
        return action;
    for (QToolBar *bar : mainWindow()->findChildren<QToolBar *>())
        for (QAction *action : bar->actions())
            if (action->text() == text)
                return action;
    return nullptr;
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
        QAction *open = entry(QStringLiteral("Setup collisionpath"));
        QVERIFY(open);
        QVERIFY(open->isCheckable());
        entry(QStringLiteral("Advanced mode"))->trigger();
        idle();
        open->trigger();
        idle();
        QDockWidget *window = dock("setuppath");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY(open->isChecked());
        QTRY_VERIFY(entry(QStringLiteral("Simple mode"))->isChecked());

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

        open->trigger();
        idle();
        QTRY_VERIFY(!window->isVisible());
        QTRY_VERIFY(!open->isChecked());
    }

    void theTriangleWindowRunsATrianglePath()
    {
        QAction *open = entry(QStringLiteral("Setup advanced collisionpath"));
        QVERIFY(open);
        open->trigger();
        idle();
        QDockWidget *window = dock("setuptrianglepath");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY(open->isChecked());
        QTRY_VERIFY(entry(QStringLiteral("Advanced mode"))->isChecked());

        run(QStringLiteral("addscenetriangle(70,0,0,75,0,0,70,5,0,\"upper jaw\")"));
        run(QStringLiteral("addscenetriangle(70,10,0,75,10,0,70,15,0,\"upper jaw\")"));
        auto *list = window->findChild<QListWidget *>();
        QTRY_COMPARE(list->count(), 2);
        if (!qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("starttriangletrajectory")))
            QSKIP("the triangle trajectory command is not part of this build");
        typeLambda(window, QStringLiteral("2"));
        auto *start = window->findChild<QPushButton *>();
        QTRY_VERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        auto *slider = window->findChild<QSlider *>();
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled() && slider->maximum() >= 1, 120000);
        idle();
        QTRY_VERIFY(window->isEnabled());
    }
};

QTEST_MAIN(TestProgramPathSetup)
#include "tst_programpathsetup.moc"
