// A diagram put on a page the way a user does it: "Diagram (CTRL+D)" in the report
// editor over two models with collision results, the diagram dialog accepted, the
// element placed with a click, the form saved to the store, and the stored document
// drawn by the viewer and exported to PDF and SVG.
#include "quarrow/DiagramTestSupport.h"
#include "quarrow/gui/ModalHelpers.h"

#include "kernel/main/app/Overseer.h"
#include "kestovar/controller/Handler.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"
#include "quarrow/report/export/ReportExport.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QXmlStreamWriter>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace diagramtest;
using qel::diagram::report::DocumentManager;
using qel::diagram::report::Element;
using qel::diagram::report::ElementSvgDiagram;
using qel::diagram::report::Form;
using qel::diagram::report::ReportExport;
using qel::diagram::report::gui::ReportEditor;
using qel::gui::diagram::DiagramSettingsDialog;

namespace {

std::vector<StepSpec> steps(int count, int groups)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s) {
        StepSpec step;
        for (int g = 0; g < groups; ++g)
            step.push_back({QStringLiteral("g%1").arg(g), QColor::fromHsv(60 * g, 255, 200), 1 + s + g});
        result.push_back(step);
    }
    return result;
}

/// Pixels in the rectangle that are neither white nor transparent.
int drawnPixels(const QImage &image, const QRect &rect)
{
    int drawn = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            drawn += qAlpha(pixel) > 0 && (qRed(pixel) < 235 || qGreen(pixel) < 235 || qBlue(pixel) < 235) ? 1 : 0;
        }
    return drawn;
}

/// The element's frame in pixels of an image of its page at dpi.
QRect frameAt(const Element *element, double dpi)
{
    const double scale = dpi / 25.4;
    return QRectF(element->getX() * scale, element->getY() * scale, element->getWidth() * scale,
                  element->getHeight() * scale)
        .toAlignedRect();
}

/// Pixels an element's SVG draws at its own size.
int drawnPixels(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty())
        return 0;
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return drawnPixels(image, image.rect());
}

ElementSvgDiagram *diagramOn(const Form &form)
{
    for (const auto &page : form.getPages())
        for (const Element::Handle &element : page->getElements())
            if (auto *diagram = dynamic_cast<ElementSvgDiagram *>(element.get()))
                return diagram;
    return nullptr;
}

} // namespace

class TestEditorDiagram : public QObject
{
    Q_OBJECT

    ControllerSetUp m_SetUp;

private slots:
    void initTestCase() { m_SetUp.begin(); }

    void cleanupTestCase()
    {
        ReportEditor::setNameAsker(ReportEditor::NameAsker());
        DocumentManager::getInstance()->clear();
        m_SetUp.end();
    }

    void aDiagramFromTheEditorIsDrawnInTheViewerPdfAndSvg()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(3, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        ReportEditor::setNameAsker([] { return QStringLiteral("with diagram"); });

        // Inside a main window whose "Diagram" menu has two-key shortcuts starting with Ctrl+D,
        // as the program's has ("createreport": Ctrl+D, Ctrl+R).
        QMainWindow window;
        auto *report = new QAction(QStringLiteral("Create report"), &window);
        report->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_D, Qt::CTRL + Qt::Key_R));
        window.menuBar()->addMenu(QStringLiteral("Diagram"))->addAction(report);
        QSignalSpy reports(report, &QAction::triggered);
        auto *editorWidget = new ReportEditor();
        ReportEditor &editor = *editorWidget;
        window.setCentralWidget(editorWidget);
        window.resize(900, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor.getTabs()->setCurrentIndex(1);

        // Ctrl+D in "Design" (the editor made Qt's active window right before the key: the
        // shared display's input focus may be another test's); the dialog as it opens,
        // accepted.
        bool dialogShown = false;
        modaltest::whenShown<DiagramSettingsDialog>([&dialogShown](DiagramSettingsDialog *dialog) {
            dialogShown = true;
            dialog->accept();
        });
        qel::diagram::report::gui::EditableSceneView *view = editor.getDesignView();
        QApplication::setActiveWindow(&window);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(dialogShown);
        QCOMPARE(reports.count(), 0);
        auto *placed = dynamic_cast<ElementSvgDiagram *>(view->getNewElement());
        QVERIFY(placed);
        QVERIFY(!placed->getSvgData().isEmpty());

        // Placed with a click on the page.
        const QPoint at = view->mapFromScene(QPointF(20, 30));
        QTest::mouseMove(view->viewport(), at);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(diagramOn(*editor.getForm()) == placed);

        QVERIFY(editor.saveToProject());
        const Form::Handle stored(DocumentManager::getInstance()->loadForm(QStringLiteral("with diagram")));
        QVERIFY(stored);
        ElementSvgDiagram *element = diagramOn(*stored);
        QVERIFY(element);
        QCOMPARE(element->getSvgData(), placed->getSvgData());
        QVERIFY(element->getWidth() > 10 && element->getHeight() > 10);

        // The viewer draws it: its scene, rendered at 2 pixels a millimetre.
        qel::diagram::report::gui::ReportViewer viewer(QStringLiteral("project://with diagram"));
        QGraphicsScene *scene = viewer.getView()->scene();
        QVERIFY(scene);
        QImage shown(QSize(420, 594), QImage::Format_ARGB32);
        shown.fill(Qt::white);
        {
            QPainter painter(&shown);
            scene->render(&painter, QRectF(0, 0, 420, 594), QRectF(0, 0, 210, 297));
        }
        QVERIFY2(drawnPixels(shown, frameAt(element, 50.8)) > 100, "the viewer draws nothing in the diagram's frame");

        // PDF, read back by poppler at 50 dpi.
        const QString pdf = m_SetUp.filePath(QStringLiteral("diagram.pdf"));
        QVERIFY(ReportExport::toPdf(*stored, pdf));
        QProcess poppler;
        poppler.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), pdf, m_SetUp.filePath(QStringLiteral("diagram"))});
        QVERIFY(poppler.waitForFinished(60000) && poppler.exitCode() == 0);
        const QImage printed(m_SetUp.filePath(QStringLiteral("diagram.png")));
        QVERIFY(!printed.isNull());
        QVERIFY2(drawnPixels(printed, frameAt(element, 50)) > 100, "the PDF shows nothing in the diagram's frame");

        // SVG at 50 dpi, drawn by Qt's renderer.
        const QString svg = m_SetUp.filePath(QStringLiteral("diagram.svg"));
        QVERIFY(ReportExport::toSvg(*stored, svg, 50));
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QImage drawing(ReportExport::imageSize(QSizeF(210, 297), 50), QImage::Format_ARGB32);
        drawing.fill(Qt::white);
        {
            QPainter painter(&drawing);
            renderer.render(&painter, QRectF(QPointF(0, 0), renderer.defaultSize()));
        }
        QVERIFY2(drawnPixels(drawing, frameAt(element, 50)) > 100, "the SVG shows nothing in the diagram's frame");
    }

    // A diagram placed while a run holds the collision results (it writes a model's steps
    // on its own thread): the editor does not wait for the run, and the element is not left
    // drawn from results it could not read; it is drawn once they are free.
    void aDiagramPlacedDuringARunIsDrawnOnceTheResultsAreFree()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(3, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        const auto chosen = [] {
            DiagramSettingsDialog dialog;
            dialog.kindBox()->setCurrentText(QStringLiteral("Bardiagram"));
            dialog.accept();
            return dialog.getDiagram();
        };
        const qel::util::VyrPointer<ElementSvgDiagram> free(new ElementSvgDiagram());
        qel::diagram::diagrams::Diagram *first = chosen();
        QVERIFY(first);
        first->calculatePaintBaseValues();
        free->setDiagram(first);
        const int whole = drawnPixels(free->getSvgData());
        QVERIFY(whole > 100);

        const qel::util::VyrPointer<ElementSvgDiagram> placed(new ElementSvgDiagram());
        RunHoldingResults run(upper.groups);
        qel::diagram::diagrams::Diagram *second = chosen();
        second->calculatePaintBaseValues();
        placed->setDiagram(second);
        // Saved meanwhile, the element is refused rather than written without the diagram.
        const auto saves = [&placed] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter writer(&buffer);
            return placed->save(writer);
        };
        const bool savedDuringTheRun = saves();
        run.release();
        QVERIFY2(!savedDuringTheRun, "a diagram drawn without its results was saved");
        QTRY_COMPARE(drawnPixels(placed->getSvgData()), whole);
        QVERIFY(saves());
    }
};

QTEST_MAIN(TestEditorDiagram)
#include "tst_editordiagram.moc"
