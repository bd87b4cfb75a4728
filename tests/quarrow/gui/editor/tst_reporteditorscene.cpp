// The report editor beside a shown 3-D view: the grab of "Scene (CTRL+G)" through the
// image-grab command, and the diagram action's model count.
#include "tests/CapturedLog.h"
#include "tests/snelling/GrabTestSupport.h"

#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/elements/ElementImage.h"
#include "snelling/commands/GrabImage.h"

#include <QAction>
#include <QtTest>

#include <memory>

using qel::diagram::report::ElementImage;
using qel::diagram::report::gui::ReportEditor;

// The cases share one 3-D panel, made in initTestCase and released in cleanupTestCase, while each
// case builds its own ReportEditor. A case that changes the panel has to put it back for the next
// one.
class TestReportEditorScene : public QObject
{
    Q_OBJECT

    std::unique_ptr<rendertest::View> m_View;

private slots:
    void initTestCase()
    {
        auto scene = qel::scene::GlobalScene::get();
        scene->getRootNode()->setVisible(false);
        scene->addElement(rendertest::cube(QStringLiteral("Red"), Qt::red));
        m_View = std::make_unique<rendertest::View>(scene);
        m_View->panel.resize(1000, 800);
        QVERIFY(m_View->exposed());
        // The window system may answer the resize later, so the size is polled for up to 10 s. The
        // grab's expected height depends on it.
        QTRY_COMPARE_WITH_TIMEOUT(m_View->panel.size(), QSize(1000, 800), 10000);
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
        // A skip here in initTestCase skips the cases as well; cleanupTestCase still runs.
        if (!qel::commands::grab::GrabImage::graphicsCheckPassed())
            QSKIP("no off-screen OpenGL here");
    }

    void cleanupTestCase()
    {
        // The viewer was given a plain pointer to the panel, so it lets go before the view is
        // destroyed.
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        m_View.reset();
    }

    void theGrabIs4960WideAt600Dpi()
    {
        ReportEditor editor;
        editor.setScenePanel(&m_View->panel);
        QVERIFY(editor.getGrabAction()->isEnabled());
        editor.addGrabbedImage();
        auto *image = dynamic_cast<ElementImage *>(editor.getDesignView()->getNewElement());
        QVERIFY(image);
        // The height keeps the panel's ratio: 4960 * 800 / 1000 = 3968.
        QCOMPARE(image->getImage().size(), QSize(4960, 3968));
        // 600 dots per inch / 0.0254 m per inch = 23622.05, held as the whole number 23622.
        QCOMPARE(image->getImage().dotsPerMeterX(), 23622);
        QVERIFY(grabtest::drawnPixels(image->getImage().scaled(496, 397)) > 0);
    }

    void aFlatPanelIsRefused()
    {
        ReportEditor editor;
        editor.setScenePanel(&m_View->panel);
        m_View->panel.resize(1000, 0);
        testsupport::CapturedLog log;
        editor.addGrabbedImage();
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the shared panel flat.
        m_View->panel.resize(1000, 800);
        QVERIFY(!editor.getDesignView()->getNewElement());
        QVERIFY(log.sink->contains(QStringLiteral("size is to small!")));
    }

    void aDiagramNeedsTwoModels()
    {
        ReportEditor editor;
        testsupport::CapturedLog log;
        editor.addDiagram(); // one model: refused before any dialog
        QVERIFY(log.sink->contains(QStringLiteral("A diagram needs at least two models")));
    }
};

QTEST_MAIN(TestReportEditorScene)
#include "tst_reporteditorscene.moc"
