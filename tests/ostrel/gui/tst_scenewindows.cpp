#include "tests/RunInThread.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/commands/LoadModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/SceneWindow.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/io/Importer.h"
#include "ostrel/scene/SceneEvents.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using qel::commands::scene::LoadModel;
using qel::gui::SceneWindow;
using qel::gui::Viewer;

/// Scene windows in the main window's workspace: made from any thread, the active view,
/// closing, and a real look at a loaded sample scan.
class TestSceneWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    QList<void *> m_Changes;

    Viewer *viewer() { return Viewer::getInstance(); }

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::scene::SCENEPANEL_CHANGED, [this](qel::main::Event *e) { m_Changes << e->getData(); },
            this);
        qel::main::Overseer::getInstance()->getMainWindow()->resize(1024, 768);
        qel::main::Overseer::getInstance()->getMainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(qel::main::Overseer::getInstance()->getMainWindow()));
    }
    void cleanupTestCase()
    {
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        LoadModel::setSceneSource(nullptr);
        LoadModel::setSceneWindowCounter(nullptr);
        LoadModel::setSceneWindowOpener(nullptr);
    }
    void init() { m_Changes.clear(); }
    void cleanup()
    {
        viewer()->cleanUpWindows();
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 0);
    }

    void windowMadeFromACommandThreadBecomesTheActiveView()
    {
        SceneWindow *window = nullptr;
        testsupport::runInThread([&] { window = viewer()->createSceneWindow(); });
        QVERIFY(window != nullptr);
        QCOMPARE(window->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 1);
        QVERIFY(viewer()->getSceneWindows()->count(window));
        QVERIFY(window->getPanel() != nullptr);
        QCOMPARE(window->getPanel()->getScene().get(), viewer()->getGlobalScene().get());
        QCOMPARE(viewer()->getActivePanel().data(), window->getPanel());
        QCOMPARE(m_Changes, QList<void *>{window->getPanel()});
        QCOMPARE(window->getWorkspaceWindow()->size(), QSize(640, 480));
    }

    void closingTheActiveWindowAnnouncesNoPanel()
    {
        SceneWindow *first = viewer()->createSceneWindow();
        SceneWindow *second = viewer()->createSceneWindow();
        QCOMPARE(viewer()->getActivePanel().data(), second->getPanel());
        m_Changes.clear();
        // Closing a window whose view is not active announces nothing.
        first->close();
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 1);
        QVERIFY(m_Changes.isEmpty() || !m_Changes.contains(nullptr));
        second->close();
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 0);
        QVERIFY(viewer()->getActivePanel().isNull());
        QCOMPARE(m_Changes.count(nullptr), 1);
    }

    // Closed windows are neither counted nor listed from the moment they close, before the
    // event loop destroys them: a save or a load run next sees the windows that are open.
    void cleaningUpTakesWindowsOutAtOnce()
    {
        const QPointer<SceneWindow> first = viewer()->createSceneWindow();
        const QPointer<SceneWindow> second = viewer()->createSceneWindow();
        viewer()->cleanUpWindows();
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 0);
        QVERIFY(viewer()->getSceneWindows()->empty());
        QVERIFY(!first.isNull() && !second.isNull());
        QTRY_VERIFY(first.isNull() && second.isNull());
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 0);
    }

    void loadingAModelOpensAWindowAndShowsIt()
    {
        auto *importer = qel::io::scene::Importer::getInstance();
        importer->setInformationSource([] { return nullptr; });
        importer->setPluginDirectory(qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io");
        importer->refreshPlugins();
        QVERIFY(importer->getLoadableFiles()->count("PLY"));
        LoadModel::setSceneSource([] { return qel::scene::_GlobalScene(); });
        LoadModel::setSceneWindowCounter([] { return Viewer::getInstance()->getNumberOfSceneWindows(); });
        LoadModel::setSceneWindowOpener([] { Viewer::getInstance()->createSceneWindow(); });

        QCOMPARE(viewer()->getNumberOfSceneWindows(), 0);
        bool loaded = false;
        testsupport::runInThread([&] {
            LoadModel command;
            if (!command.setParameters({qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/lower-jaw.ply", "0", "x"}))
                return;
            command.execute();
            loaded = true;
        });
        QVERIFY(loaded);
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 1);
        SceneWindow *window = *viewer()->getSceneWindows()->begin();

        const auto models = viewer()->getGlobalScene()->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName);
        QCOMPARE(int(models.size()), 1);
        const QColor modelColour(230, 120, 30);
        static_cast<qel::scene::SceneVCGModel *>(models.front().get())->setModelColor(modelColour);
        window->getWorkspaceWindow()->showMaximized();
        window->getPanel()->update();

        // A real screenshot of the main window, cut to the view. Painting is asynchronous
        // (and slow on a busy machine: over 16 s once while the whole suite ran in
        // parallel), so the shot is taken again until the model shows.
        QMainWindow *main = qel::main::Overseer::getInstance()->getMainWindow();
        const auto modelShare = [&] {
            QCoreApplication::processEvents();
            const QImage shot = main->screen()->grabWindow(main->winId()).toImage();
            const QRect view(window->getPanel()->mapTo(main, QPoint(0, 0)), window->getPanel()->size());
            int model = 0, all = 0;
            for (int y = view.top(); y <= view.bottom(); y += 2)
                for (int x = view.left(); x <= view.right(); x += 2) {
                    const QColor c = shot.pixelColor(x, y);
                    ++all;
                    // Lit orange: red well above blue, the hue of the model colour.
                    if (c.red() > c.blue() + 40 && c.green() > c.blue() && qAbs(c.hue() - modelColour.hue()) < 15)
                        ++model;
                }
            return all ? double(model) / double(all) : 0.0;
        };
        // The sample is a dental arch seen from above: a band around the centre.
        // Once seen, the model counts as shown: a later shot may catch the view between two
        // frames, and the check's final evaluation takes a shot of its own.
        double share = 0.0;
        bool shown = false;
        const auto modelShown = [&] {
            if (!shown) {
                share = modelShare();
                shown = share > 0.02 && share < 0.6;
            }
            return shown;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(modelShown(), qPrintable(QString("model colour covers %1 of the view").arg(share)),
                                  60000);
    }
};

QTEST_MAIN(TestSceneWindows)
#include "tst_scenewindows.moc"
