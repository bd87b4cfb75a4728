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
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"
#include "quarrow/report/export/ReportExport.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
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
using qel::diagram::report::ElementGroup;
using qel::diagram::report::ElementSvgDiagram;
using qel::diagram::report::Form;
using qel::diagram::report::Page;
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

ElementSvgDiagram *diagramIn(const qel::diagram::report::ElementSet &elements)
{
    for (const Element::Handle &element : elements) {
        if (auto *diagram = dynamic_cast<ElementSvgDiagram *>(element.get()))
            return diagram;
        if (auto *group = dynamic_cast<ElementGroup *>(element.get()))
            if (ElementSvgDiagram *inside = diagramIn(group->getElements()))
                return inside;
    }
    return nullptr;
}

ElementSvgDiagram *diagramOn(const Form &form)
{
    for (const auto &page : form.getPages())
        if (ElementSvgDiagram *diagram = diagramIn(page->getElements()))
            return diagram;
    return nullptr;
}

/// A bar diagram over the models, as the settings dialog accepted makes it, measured.
qel::diagram::diagrams::Diagram *bardiagram()
{
    DiagramSettingsDialog dialog;
    dialog.kindBox()->setCurrentText(QStringLiteral("Bardiagram"));
    dialog.accept();
    qel::diagram::diagrams::Diagram *diagram = dialog.getDiagram();
    if (diagram)
        diagram->calculatePaintBaseValues();
    return diagram;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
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
        ReportEditor::setFileChooser(ReportEditor::FileChooser());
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
        const qel::util::VyrPointer<ElementSvgDiagram> free(new ElementSvgDiagram());
        qel::diagram::diagrams::Diagram *first = bardiagram();
        QVERIFY(first);
        free->setDiagram(first);
        const int whole = drawnPixels(free->getSvgData());
        QVERIFY(whole > 100);

        const qel::util::VyrPointer<ElementSvgDiagram> placed(new ElementSvgDiagram());
        RunHoldingResults run(upper.groups);
        placed->setDiagram(bardiagram());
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

    void aSaveWhileADiagramIsDrawnIsRefused_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<bool>("codeShown");
        QTest::newRow("file, code shown") << true << true;
        QTest::newRow("file, design shown") << true << false;
        QTest::newRow("project, code shown") << false << true;
        QTest::newRow("project, design shown") << false << false;
    }

    // Saved while a diagram placed during a run waits to be drawn: refused with the reason,
    // the file or stored document kept as it was, the code tab keeping its text; once the
    // diagram is drawn the code shows it and the save goes through.
    void aSaveWhileADiagramIsDrawnIsRefused()
    {
        QFETCH(bool, toFile);
        QFETCH(bool, codeShown);
        ModelFixture upper(QStringLiteral("upper"), steps(3, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        QString text = ReportEditor::Template;
        text.replace(QStringLiteral("\t</page>"), QStringLiteral("\t\t<text><![CDATA[kept]]></text>\n\t</page>"));
        const QString path = m_SetUp.filePath(QStringLiteral("kept.reportx"));
        const QString stored = QStringLiteral("kept");
        const auto saved = [&] {
            return toFile ? fileBytes(path) : DocumentManager::getInstance()->getDocument(stored)->getData();
        };
        if (toFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0);
        } else {
            Form form;
            QVERIFY(form.load(text));
            QVERIFY(DocumentManager::getInstance()->save(&form, stored));
        }
        const QByteArray before = saved();
        ReportEditor::setFileChooser([path](const QString &, bool, const QStringList &) { return path; });
        ReportEditor editor(toFile ? path : QStringLiteral("project://") + stored);
        editor.getTabs()->setCurrentIndex(0);
        const QString codeBefore = editor.getCodeEdit()->toPlainText();
        QVERIFY(codeBefore.contains(QStringLiteral("kept")));
        editor.getTabs()->setCurrentIndex(1);

        RunHoldingResults run(upper.groups);
        const qel::util::VyrPointer<ElementSvgDiagram> placed(new ElementSvgDiagram());
        editor.getForm()->getPages().front()->addElement(placed.get());
        placed->setDiagram(bardiagram());
        if (codeShown)
            editor.getTabs()->setCurrentIndex(0);
        const QString codeMeanwhile = editor.getCodeEdit()->toPlainText();
        QStringList shown;
        QPointer<QTimer> answering = modaltest::answerBoxes({QMessageBox::Yes, QMessageBox::Ok}, &shown);
        const bool savedMeanwhile = editor.saveToProject();
        delete answering.data();
        const QByteArray afterRefusal = saved();
        const QString codeAfterRefusal = editor.getCodeEdit()->toPlainText();
        run.release();

        QVERIFY2(!savedMeanwhile, afterRefusal.isEmpty() ? "an empty file was written" : "saved without the diagram");
        QCOMPARE(afterRefusal, before);
        QVERIFY2(codeMeanwhile == codeBefore && codeAfterRefusal == codeBefore, "the code tab lost its text");
        QVERIFY2(shown.size() == 1 && shown.front().contains(QStringLiteral("still being drawn")),
                 qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(editor.isWindowModified());
        if (codeShown) {
            QTRY_VERIFY2(editor.getCodeEdit()->toPlainText().contains(QStringLiteral("<svgdiagram")),
                         "the code does not show the diagram once it is drawn");
        }
        QTRY_VERIFY(!placed->getSvgData().isEmpty());
        QVERIFY(editor.saveToProject());
        QVERIFY(saved().contains("<svgdiagram") && saved().contains("kept"));
    }

    void aCopyMadeWhileADiagramIsDrawnTakesItsPicture_data()
    {
        QTest::addColumn<QString>("copied");
        for (const char *copied : {"element", "group", "page", "form"})
            QTest::newRow(copied) << QString::fromLatin1(copied);
    }

    // Copied while a diagram placed during a run waits to be drawn, the copy is not saved
    // without its picture, and takes the picture once the diagram is drawn.
    void aCopyMadeWhileADiagramIsDrawnTakesItsPicture()
    {
        QFETCH(QString, copied);
        ModelFixture upper(QStringLiteral("upper"), steps(3, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        const Form::Handle form(new Form());
        auto *page = new Page(210, 297);
        form->addPage(page);
        auto *group = new ElementGroup();
        page->addElement(group);
        const qel::util::VyrPointer<ElementSvgDiagram> placed(new ElementSvgDiagram());
        group->addElement(placed);

        RunHoldingResults run(upper.groups);
        placed->setDiagram(bardiagram());
        Form::Handle copy;
        if (copied == QLatin1String("form")) {
            copy = form->clone();
        } else {
            copy = new Form();
            Page *into = copied == QLatin1String("page") ? page->clone() : new Page(210, 297);
            copy->addPage(into);
            if (copied == QLatin1String("element"))
                into->addElement(placed->clone());
            else if (copied == QLatin1String("group"))
                into->addElement(group->clone());
        }
        QString written;
        const bool savedMeanwhile = copy->save(&written);
        run.release();

        QVERIFY2(!savedMeanwhile, "a copy was saved without the diagram's picture");
        ElementSvgDiagram *taken = diagramOn(*copy);
        QVERIFY(taken && taken != placed.get());
        QTRY_VERIFY(!placed->getSvgData().isEmpty());
        QTRY_COMPARE(taken->getSvgData(), placed->getSvgData());
        QVERIFY(drawnPixels(taken->getSvgData()) > 100);
        QVERIFY(copy->save(&written));
        QVERIFY(written.contains(QStringLiteral("<svgdiagram")));
    }
};

QTEST_MAIN(TestEditorDiagram)
#include "tst_editordiagram.moc"
