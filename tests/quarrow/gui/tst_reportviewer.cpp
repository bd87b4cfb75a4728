/*
 * Drives report viewers built from small coloured forms and checks what a user would notice: the
 * toolbars on offer, the files that an export or a print leaves behind, and how the view scrolls
 * and zooms. Tests that expect a message box arm the answer before the call that raises it,
 * because the box is modal and would otherwise hold up the test. The export and print tests work
 * in a temporary folder and list its files at the end, so a forgotten staging file fails them just
 * as a damaged target does.
 */
#include "quarrow/RenderTestSupport.h"
#include "quarrow/gui/ModalHelpers.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "tests/FileSizeLimit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QToolBar>
#include <QtTest>

using namespace qel::diagram::report;
using qel::diagram::report::gui::ReportViewer;
using qel::diagram::report::gui::SceneView;
using rendertest::colouredForm;

namespace {

// Keeps the order of the bar, so comparing the list also pins the order of the actions. A
// separator would show up as an empty string.
QStringList actionTexts(QToolBar *bar)
{
    QStringList texts;
    for (QAction *action : bar->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestReportViewer : public QObject
{
    Q_OBJECT

private slots:
    void toolbarsByDocumentKind()
    {
        ReportViewer onForm(colouredForm({QSizeF(210, 297)}));
        QCOMPARE(onForm.getToolbarNames(), QStringList({QStringLiteral("View"), QStringLiteral("Print")}));
        QCOMPARE(actionTexts(onForm.getToolbar(QStringLiteral("Print"))),
                 QStringList({QStringLiteral("Print"), QStringLiteral("Export as PDF"), QStringLiteral("Save Image"),
                              QStringLiteral("Close")}));

        QVERIFY(DocumentManager::getInstance()->save(colouredForm({QSizeF(100, 100)}), QStringLiteral("stored")));
        ReportViewer stored(QStringLiteral("project://stored"));
        QCOMPARE(stored.getToolbarNames().first(), QStringLiteral("File"));
        QCOMPARE(actionTexts(stored.getToolbar(QStringLiteral("File"))), QStringList(QStringLiteral("Edit (Ctrl+F2)")));
        QCOMPARE(stored.getForm()->getPages().size(), size_t(1));

        // An unknown name still gives a viewer with a form that can be dereferenced; the form just
        // has no pages, and the File toolbar is not put first.
        ReportViewer missing(QStringLiteral("project://nothing"));
        QCOMPARE(missing.getToolbarNames().first(), QStringLiteral("View"));
        QVERIFY(missing.getForm()->getPages().empty());

        // Naming a toolbar that does not exist yet creates it behind the present ones.
        onForm.createToolbarAction(QStringLiteral("Extra"), QStringLiteral("Mine"));
        QCOMPARE(onForm.getToolbarNames().last(), QStringLiteral("Extra"));
    }

    // An export that cannot write its file says so with the reason and leaves what was at
    // the path; one that can replaces an old file.
    void exportFailuresAreShown_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("pdf into a missing folder") << QStringLiteral("missing/report.pdf");
        QTest::newRow("svg below a plain file") << QStringLiteral("plain.txt/report.svg");
        QTest::newRow("png below a plain file") << QStringLiteral("plain.txt/report.png");
        // The target is a folder that itself holds a folder, so it can be neither overwritten as a
        // file nor removed as an empty directory.
        QTest::newRow("pdf over a folder of that name") << QStringLiteral("taken.pdf");
    }

    void exportFailuresAreShown()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        // A plain file where the path needs a folder makes the two "plain.txt/..." rows impossible
        // to write, and its presence at the end shows that it was not cleared out of the way.
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("old") == 3);
        plain.close();
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("taken.pdf/inside")));
        ReportViewer viewer(colouredForm({QSizeF(50, 50)}));
        QString shown;
        // Must come before exportTo, which does not return until its message box is answered.
        modaltest::answerNextBox(QMessageBox::Ok, &shown);
        QVERIFY(!viewer.exportTo(dir.filePath(relative), 30));
        QVERIFY2(shown.contains(QStringLiteral("was not exported")), qPrintable(shown));
        // The reason follows on a line of its own.
        QVERIFY2(!shown.section(QLatin1Char('\n'), 1).trimmed().isEmpty(), qPrintable(shown));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.pdf"))).isDir());
        // Hidden files are listed too, so that a staging file with a leading dot is noticed. The
        // folder taken.pdf does not appear because the filter takes files.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("plain.txt")));
    }

    void exportReplacesAnOldFile()
    {
        QTemporaryDir dir;
        for (const QString &name : {QStringLiteral("report.pdf"), QStringLiteral("report.svg")}) {
            const QString path = dir.filePath(name);
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old content") > 0);
            old.close();
            ReportViewer viewer(colouredForm({QSizeF(50, 50)}));
            QVERIFY(viewer.exportTo(path, 30));
            QVERIFY(old.open(QIODevice::ReadOnly));
            const QByteArray head = old.read(64);
            // The PDF signature has to open the file, while the XML declaration may stand anywhere
            // in the first 64 bytes. The old text has neither, so either one proves that it was
            // replaced.
            QVERIFY2(head.startsWith("%PDF") || head.contains("<?xml"), head.constData());
            // Temporary files are commonly created readable by their owner alone; a report that
            // replaces an old file must still be readable by others.
            QVERIFY(QFileInfo(path).permission(QFileDevice::ReadOther));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Printing into a PDF file (the print dialog's "Print to File") stages the file as the
    // export does: with no room the old file stays whole and the reason is shown; with room
    // the old file is replaced by a whole PDF.
    void printToFileKeepsTheOldFile_data()
    {
        // Bytes allowed for a file while printing; a negative number sets no limit.
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("printed");
        QTest::newRow("no room") << qint64(256) << false;
        QTest::newRow("room") << qint64(-1) << true;
    }

    void printToFileKeepsTheOldFile()
    {
        QFETCH(qint64, room);
        QFETCH(bool, printed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.pdf"));
        // The old content already looks like a PDF at both ends, which is why the successful case
        // must also compare it with the new content.
        const QByteArray older("%PDF-1.4 an older report\n%%EOF\n");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(older) == older.size());
        old.close();
        ReportViewer viewer(colouredForm({QSizeF(50, 50), QSizeF(60, 40)}));
        std::unique_ptr<QPrinter> printer(viewer.getForm()->createPrinter());
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        QString shown;
        // In the row that prints, no box appears and the timer is still waiting afterwards. It
        // holds the address of a local string, so it has to be deleted before the test returns;
        // the QPointer is null if it has already gone.
        QPointer<QTimer> answering = modaltest::answerNextBox(QMessageBox::Ok, &shown);
        // Starts as the opposite of the expected result, so the comparison below can pass only
        // with the value from printOn.
        bool result = !printed;
        {
            // Held through a pointer because one row needs no limit, and in a scope of its own so
            // that the limit object is gone before the files are read back.
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (room >= 0)
                limit.reset(new testsupport::FileSizeLimit(room));
            result = viewer.printOn(*printer);
        }
        delete answering.data();
        QCOMPARE(result, printed);
        // Staging must not show in the caller's printer: it names the chosen path again after
        // success and after failure.
        QCOMPARE(printer->outputFileName(), path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray now = old.readAll();
        old.close();
        if (printed) {
            QVERIFY(shown.isEmpty());
            QVERIFY(now.startsWith("%PDF") && now != older);
            QVERIFY(now.trimmed().endsWith("%%EOF"));
        } else {
            QCOMPARE(now, older);
            QVERIFY2(shown.contains(QStringLiteral("was not printed")), qPrintable(shown));
            // This is the system's own text for the write error, so the box has to pass on the
            // cause and not just the fact of the failure.
            QVERIFY2(shown.contains(QStringLiteral("File too large")), qPrintable(shown));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("old.pdf")));
    }

    void saveImageOnlyForOnePage()
    {
        ReportViewer viewer(colouredForm({QSizeF(210, 297), QSizeF(210, 297)}));
        QVERIFY(!viewer.getSaveImageAction()->isEnabled());
        // The same viewer goes from two pages to one, so setForm has to refresh the action as well
        // as the constructor does.
        viewer.setForm(colouredForm({QSizeF(210, 297)}), false);
        QVERIFY(viewer.getSaveImageAction()->isEnabled());
    }

    void projectNewClosesTheViewer()
    {
        QWidget window;
        // Owned by the window, which lives on the stack. The event has to close this outer window,
        // not just the viewer inside it.
        auto *viewer = new ReportViewer(colouredForm({QSizeF(50, 50)}), &window);
        Q_UNUSED(viewer)
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_NEW);
        QVERIFY(!window.isVisible());
    }

    void scrollToRightFollowsWiderForms()
    {
        ReportViewer viewer(colouredForm({QSizeF(210, 297)}));
        viewer.resize(400, 400);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        SceneView *view = viewer.getView();
        // Drops the zoom chosen by the viewer, so that the factor is exactly 4: a page 210 wide
        // takes 840 pixels in a 400 pixel window, and the scroll bar is needed.
        view->resetTransform();
        view->scale(4, 4);
        viewer.enableScrollToRightOnSet(true);
        QScrollBar *bar = view->horizontalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        bar->setValue(bar->maximum());
        // The bar stands at its right end, so it must move on to the new, larger maximum.
        viewer.setForm(colouredForm({QSizeF(420, 297)}), false);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Away from the right end the position belongs to the user, and a still wider form must
        // leave it at 0.
        bar->setValue(0);
        viewer.setForm(colouredForm({QSizeF(630, 297)}), false);
        QCOMPARE(bar->value(), 0);
    }

    void zoomSteps()
    {
        ReportViewer viewer(colouredForm({QSizeF(210, 297)}));
        viewer.resize(500, 700);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        SceneView *view = viewer.getView();
        view->resetTransform();
        view->centerOn(105, 150);
        QVERIFY(view->getPageItem());
        // One wheel notch (120) with Ctrl held. It goes to the viewport, because that is the
        // widget that receives wheel events in a scroll area.
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(qAbs(view->transform().m11() - 1.125) < 1e-9);
        // Zooming out divides by the factor of one notch: 1.0 becomes 1.125 and then 1.0 again, up
        // to rounding.
        view->zoomOut();
        QVERIFY(qAbs(view->transform().m11() - 1.0) < 1e-9);

        view->zoomToPage();
        const QRect shown = view->mapFromScene(view->getPageItem()->sceneBoundingRect()).boundingRect();
        QVERIFY(view->viewport()->rect().contains(shown));
        view->zoomToWidth();
        const QRect wide = view->mapFromScene(view->getPageItem()->sceneBoundingRect()).boundingRect();
        // The page and its 10 mm rim fill the width at least.
        QVERIFY(wide.width() + 20 * view->transform().m11() >= view->viewport()->width() - 6); // fitInView keeps a small rim
        // Fitting the whole page is bound by height as well as width, so fitting the width alone
        // cannot make the page narrower.
        QVERIFY(wide.width() >= shown.width());
    }
};

QTEST_MAIN(TestReportViewer)
#include "tst_reportviewer.moc"
