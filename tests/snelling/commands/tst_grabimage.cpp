// "grabimage" on a shown scene panel: checks of its parameters, the saved picture, the
// report path's resolution text, and a failed render that saves nothing.

#include "tests/CapturedLog.h"
#include "tests/snelling/GrabTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "snelling/commands/GrabImage.h"

#include <QFile>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace grabtest;
using qel::commands::grab::GrabImage;

namespace {

/// Runs a "grabimage" line's command in this (the application) thread; the failure's
/// message, empty on success.
/// A grab whose render fails, as one without GL context or framebuffer would.
class FailingGrab : public GrabImage
{
protected:
    // Only the return value reports the failure; the image and the camera stay untouched, so
    // everything around this step is still GrabImage's own code.
    bool saveImage(QImage &, const Matrix &) override { return false; }
};

// Takes the command class as a template argument so that FailingGrab goes through the same steps
// as GrabImage. The width stays text, because parsing and checking it belong to the command.
template <class Command = GrabImage>
QString grab(const QString &file, const QString &width)
{
    Command command;
    // A refusal has a text of its own, so a comparison with an expected message tells it from a
    // failure in execute().
    if (!command.setParameters({file, width}))
        return QStringLiteral("parameters refused");
    try {
        command.execute();
    } catch (const qel::Exception &e) {
        return e.getMessage();
    }
    return QString();
}

} // namespace

// The tests share one shown view, whose panel is the Viewer's active one when a test starts. A
// test that clears the active panel sets it again at its end, because the following ones grab
// through it.
class TestGrabImage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    std::unique_ptr<rendertest::View> m_View;

private slots:
    void initTestCase()
    {
        // The grab's settings land in the temporary folder, where the test of the saved picture
        // reads lastGrabImageDirectory back.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        auto scene = qel::scene::GlobalScene::get();
        scene->getRootNode()->setVisible(false);
        auto *red = rendertest::cube("Red", Qt::red);
        scene->addElement(red);
        m_View = std::make_unique<rendertest::View>(scene);
        QVERIFY(m_View->exposed());
        // The command finds its panel through the Viewer, so this has to precede the first grab.
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
        // Qt Test runs no test function after a failed initTestCase, so a missing framebuffer
        // shows here once and not as a row of failed grabs.
        QVERIFY(GrabImage::graphicsCheckPassed());
        QVERIFY(qel::gui::Viewer::getInstance()->isFboAvailable());
    }

    void cleanupTestCase()
    {
        // The Viewer holds the panel's address, so it is cleared before the view that owns the
        // panel goes.
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        m_View.reset();
    }

    void theRegisteredCommandFollowsThePanel()
    {
        GrabImage command;
        // The panel is already active here, yet a new command starts disabled: it takes a change
        // of the active panel after its creation to enable it. Hence the step through nullptr
        // below.
        QVERIFY(command.isDisabled());
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
        QVERIFY(!command.isDisabled());
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        QVERIFY(command.isDisabled());
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
    }

    void parametersAreChecked_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("failure");
        // The height follows from the panel's 160 x 120 shape, cut to a whole number: width 1
        // gives 0.75, so 0, and width 2 gives 1.5, so 1. Both sides have to be at least 2.
        QTest::newRow("width 1") << "one.png" << "1" << "Target picture (1 x 0) size is to small!";
        QTest::newRow("height below 2") << "two.png" << "2" << "Target picture (2 x 1) size is to small!";
        QTest::newRow(".txt") << "picture.txt" << "300" << "No valid image file extension selected";
        QTest::newRow("no suffix") << "picture" << "300" << "No valid image file extension selected";
        // Refused before anything is allocated, however much the system would promise.
        QTest::newRow("larger than memory")
            << "huge.png" << "2000000000" << "Couldn't create image buffer with size (2000000000 x 1500000000)";
    }
    void parametersAreChecked()
    {
        QFETCH(QString, file);
        QFETCH(QString, width);
        QFETCH(QString, failure);
        const QString path = m_Dir.filePath(file);
        QCOMPARE(grab(path, width), failure);
        QVERIFY(!QFile::exists(path));
    }

    void aPictureOfTheGivenWidthIsSaved_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::newRow("lower-case png") << "view.png" << 600;
        // The suffix counts in either case. Width 513 also makes the height uneven: 513 * 0.75 =
        // 384.75, which is cut to 384.
        QTest::newRow("upper-case PNG") << "VIEW2.PNG" << 513;
    }
    void aPictureOfTheGivenWidthIsSaved()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        // The capture has to exist before the grab, since the message is logged while the command
        // runs.
        testsupport::CapturedLog log;
        const QString path = m_Dir.filePath(file);
        QCOMPARE(grab(path, QString::number(width)), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Image saved to '%1'").arg(path)));
        QImage saved(path);
        QCOMPARE(saved.width(), width);
        QCOMPARE(saved.height(), int(width * (120.0 / 160.0)));
        QVERIFY(saved.hasAlphaChannel());
        // The cube covers the middle but not the corners, so clear corners and an opaque centre
        // show that the background was saved as transparent.
        QVERIFY(cornersTransparent(saved));
        const QColor centre = saved.pixelColor(saved.width() / 2, saved.height() / 2);
        QCOMPARE(centre.alpha(), 255);
        QVERIFY2(rendertest::isReddish(centre), qPrintable(rendertest::describe(centre)));
        QCOMPARE(qel::main::Overseer::getInstance()->getQSettings()->value("lastGrabImageDirectory").toString(),
                 m_Dir.path());
    }

    void withoutPanelTheLineFailsAndNothingIsSaved()
    {
        // Regression: the line passed for done while nothing was written.
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        const QString path = m_Dir.filePath("nopanel.png");
        GrabImage command;
        // The parameters are accepted without a panel; only execute() notices that there is none.
        QVERIFY(command.setParameters({path, QStringLiteral("300")}));
        QString failure;
        try {
            command.execute();
        } catch (const qel::Exception &error) {
            failure = error.getMessage();
        }
        QVERIFY2(failure.contains(QStringLiteral("There is no scene window to grab")), qPrintable(failure));
        QVERIFY(!QFile::exists(path));
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
    }

    void aFailedRenderSavesNothing()
    {
        const QString path = m_Dir.filePath("failed.png");
        testsupport::CapturedLog log;
        const QString failure = grab<FailingGrab>(path, QStringLiteral("300"));
        QCOMPARE(failure, QStringLiteral("Couldn't grab the scene, image '%1' not saved").arg(path));
        QVERIFY(!log.sink->contains(QStringLiteral("Image saved")));
        QVERIFY(!QFile::exists(path));
    }

    void theReportPathRendersIntoTheCallersImage()
    {
        QImage image(160, 120, QImage::Format_ARGB32);
        // 23622 dots per metre * 0.0254 = 599.9988 dots per inch, which the command's text cuts to
        // 599.
        image.setDotsPerMeterX(23622);
        image.setDotsPerMeterY(23622);
        // White is opaque, so transparent corners afterwards prove that the render replaced the
        // old content and did not paint over it.
        image.fill(Qt::white);
        const Matrix camera = m_View->panel.getScaledTransformMatrix();
        // The command is given the addresses of the image and the camera, so both have to outlive
        // execute().
        GrabImage command(&image, &camera, &m_View->panel);
        command.execute();
        QCOMPARE(command.getText(), QStringLiteral("Grabbing image with 599 dpi"));
        QVERIFY(cornersTransparent(image));
        QVERIFY(rendertest::isReddish(image.pixelColor(80, 60)));
        QCOMPARE(image.dotsPerMeterX(), 23622);
    }
};

QTEST_MAIN(TestGrabImage)
#include "tst_grabimage.moc"
