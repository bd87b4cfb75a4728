/*
 * Starts the real program, loads two jaw meshes through the load dialog, recolours one of them
 * through its property panel and counts blue and white pixels in the active panel's framebuffer.
 * The data rows swap which of the two is recoloured, and both colours have to show up each time.
 * Every row runs in the one program started by initTestCase, so cleanup has to empty the windows
 * and the scene between rows.
 */
#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QColorDialog>
#include <QTemporaryDir>

using namespace programtest;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

void idle()
{
    QVERIFY(programtest::waitUntilIdle(60000));
}

struct Counts
{
    int blue = 0;
    int white = 0;
};

/// Pixels of a blue model and of a white one (lit: grey shades, told from the
/// background's #4c4c4c grey by their brightness).
Counts count(const QImage &image)
{
    Counts counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Blue must lead both other channels by more than 30, which no grey can do. Otherwise
            // a pixel is white when its channels lie within 12 of each other and red is more than
            // 20 away from 0x4c (76): (200,200,200) differs by 124 and counts, while the
            // background differs by 0 and counts as neither.
            if (c.blue() > c.red() + 30 && c.blue() > c.green() + 30)
                ++counts.blue;
            else if (qAbs(c.red() - 0x4c) > 20 && qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12)
                ++counts.white;
        }
    }
    return counts;
}

} // namespace

/// What the scene windows show of the models, read back from the screen.
class TestProgramDrawing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase()
    {
        stopProgram();
    }

    // One of two white models made blue in its properties: the other stays white,
    // whichever is drawn first.
    void eachModelIsDrawnInItsOwnColour_data()
    {
        QTest::addColumn<QString>("recoloured");
        QTest::newRow("first drawn") << QStringLiteral("lower-jaw");
        QTest::newRow("second drawn") << QStringLiteral("upper-jaw");
    }
    void eachModelIsDrawnInItsOwnColour()
    {
        QFETCH(QString, recoloured);
        chooseInLoadDialog({QStringLiteral("lower-jaw.ply"), QStringLiteral("upper-jaw.ply")});
        menuAction(QStringLiteral("Load model"))->trigger();
        idle();
        QTRY_COMPARE(scene()->getSceneElementsOfType(QStringLiteral("SceneVCGModel")).size(), size_t(2));
        // Side by side, so that the view from above shows both.
        for (const char *line : {"translate(upper-jaw,70,0,0,0)", "fittoview"}) {
            // Waiting after each line lets the move finish before fittoview frames the models.
            qel::main::Overseer::getInstance()->executeNativeCommand(QLatin1String(line));
            idle();
        }
        auto *model = dynamic_cast<qel::scene::SceneVCGModel *>(scene()->getSceneElement(recoloured).get());
        QVERIFY(model);
        QWidget *properties = model->getCustomGUI();
        QVERIFY(properties);
        auto *swatch = properties->findChild<qel::gui::QColorFrame *>(QStringLiteral("modelColor"));
        QVERIFY(swatch);
        // Set up before the click that brings the dialog up. The queued accept runs from the event
        // loop, after this handler has returned.
        whenDialogShows<QColorDialog>([](QColorDialog *dialog) {
            dialog->setCurrentColor(QColor(0, 0, 255));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        QTest::mouseClick(swatch, Qt::LeftButton);
        qel::gui::ScenePanel *panel = qel::gui::Viewer::getInstance()->getActivePanel().data();
        QVERIFY(panel);
        Counts counts;
        // The macro evaluates the whole condition again on each try, so every try grabs a new
        // frame and refills counts before white is read; the failure message then gives the last
        // numbers.
        QTRY_VERIFY2((counts = count(panel->grabFramebuffer().convertToFormat(QImage::Format_RGB32))).blue > 500
                         && counts.white > 500,
                     qPrintable(QStringLiteral("blue %1, white %2").arg(counts.blue).arg(counts.white)));
    }

    // Runs after each data row. Models left behind would upset the next row, which expects exactly
    // two after its own load.
    void cleanup()
    {
        qel::gui::Viewer::getInstance()->cleanUpWindows();
        QTRY_COMPARE(qel::gui::Viewer::getInstance()->getNumberOfSceneWindows(), 0);
        scene()->cleanScene();
    }
};

QTEST_MAIN(TestProgramDrawing)
#include "tst_programdrawing.moc"
