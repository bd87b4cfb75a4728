/*
 * Checks the sizes, images and printouts a form produces from a range of its pages. The same range
 * rules run through all of it: numbers count from 1, 0 to 0 means all pages, and the chosen pages
 * are stacked from top to bottom. Image tests compare computed sizes and probe single pixels,
 * while print tests write a PDF into a temporary folder and count its pages with the external tool
 * pdfinfo.
 */
#include "quarrow/RenderTestSupport.h"

#include "tests/CapturedLog.h"

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using rendertest::colouredForm;

namespace {

/// The pages pdfinfo counts in a file; -1 when it cannot read it.
int pdfPageCount(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    // Also false when the tool cannot be started. The resulting -1 matches no expected count, so
    // without pdfinfo the printing rows fail and are not skipped.
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return -1;
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

class TestFormRendering : public QObject
{
    Q_OBJECT

private slots:
    void maxPageSizeOfRanges_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QSizeF>("expected");
        // The width is that of the widest page and the height the sum of all heights: 297 + 210 +
        // 100 = 607.
        QTest::newRow("all: 0, 0") << 0 << 0 << QSizeF(297, 297 + 210 + 100);
        // Read as 2 to 3: the heights 210 and 100 add up to 310, and the wider of the two pages is
        // 297.
        QTest::newRow("swapped 3, 2") << 3 << 2 << QSizeF(297, 310);
        QTest::newRow("to beyond the count") << 2 << 9 << QSizeF(297, 310);
        // A start behind the last page selects all pages, whereas an end behind it, as in the row
        // above, is just cut to the last page.
        QTest::newRow("from beyond the count") << 7 << 0 << QSizeF(297, 607);
        QTest::newRow("one page") << 1 << 1 << QSizeF(210, 297);
    }

    void maxPageSizeOfRanges()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QSizeF, expected);
        Form::Handle form = colouredForm({QSizeF(210, 297), QSizeF(297, 210), QSizeF(50, 100)});
        QCOMPARE(form->getMaxPageSize(from, to), expected);
        QVERIFY(!Form().getMaxPageSize().isValid());
    }

    void imageHoldsTheRangeAndStartsTransparent()
    {
        Form::Handle form = colouredForm({QSizeF(210, 297), QSizeF(297, 210)});
        const QImage image = form->createImage(300, 0, 0);
        // Fractions are cut off: 297 mm at 300 dpi is 3507.9 pixels and gives 3507, and 507 mm is
        // 5988.2 and gives 5988.
        QCOMPARE(image.size(), QSize(3507, 5988));
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.dotsPerMeterY(), 11811);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // This pixel lies to the right of the narrower first page. The next one lies on the second
        // page and is transparent too, since createImage only prepares the image and draws no
        // page.
        QCOMPARE(image.pixel(3506, 10), qRgba(0, 0, 0, 0));
        QCOMPARE(image.pixel(0, 5987), qRgba(0, 0, 0, 0));
    }

    void imagesBeyondTheSideLimitAreRefused()
    {
        // 254 mm wide: ten inches, so 3275 dpi is exactly the limit.
        Form::Handle form = colouredForm({QSizeF(254, 2.54)});
        testsupport::CapturedLog log;
        // Ten inches at 3276 dpi would be 32760 pixels, ten over the limit.
        QVERIFY(form->createImage(3276).isNull());
        QVERIFY(log.sink->contains(QStringLiteral("exceeds 32750 pixels per side"), qel::log::Warning));
        QCOMPARE(form->createImage(3275).size(), QSize(32750, 327));
        QVERIFY(form->createImage(0).isNull());
        QVERIFY(Form().createImage(300).isNull());
    }

    void pagesOfARangeAreStackedWithoutGaps()
    {
        // 25.4 dpi: one pixel per millimetre.
        Form::Handle form = colouredForm({QSizeF(40, 30), QSizeF(40, 20), QSizeF(30, 10)});
        // At 254 dpi a millimetre is ten pixels. Pages 2 and 3 are at most 40 mm wide and together
        // 30 mm high, hence 400 by 300.
        QImage image = form->createImage(254, 2, 3);
        QCOMPARE(image.size(), QSize(400, 300));
        form->save(&image, 2, 3);
        // Page 2 fills rows 0 to 199 and page 3 rows 200 to 299. The probes at 195 and 205 sit
        // close to the seam, so a gap or a shift would show.
        QVERIFY(rendertest::near(image.pixel(200, 5), Qt::green));
        QVERIFY(rendertest::near(image.pixel(200, 195), Qt::green));
        QVERIFY(rendertest::near(image.pixel(150, 205), Qt::blue));
        QVERIFY(rendertest::near(image.pixel(150, 295), Qt::blue));
        // Beside the narrower third page the image stays transparent.
        QCOMPARE(qAlpha(image.pixel(350, 250)), 0);
    }

    void printingLeavesTheFormAsItWas()
    {
        Form::Handle form = colouredForm({QSizeF(210, 297), QSizeF(297, 210)});
        QImage device(10, 10, QImage::Format_ARGB32);
        // Printing has to point the form at the printer for a while. A device of our own, set
        // beforehand, shows whether form, pages and elements get their former one back.
        form->setPaintDevice(&device);
        form->setModified(false);
        const std::deque<Page::Handle> pages = form->getPages();
        const Element *element = pages[0]->getElements().elements()[0].get();

        QTemporaryDir dir;
        std::unique_ptr<QPrinter> printer(form->createPrinter());
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
        form->print(printer.get(), true, false, true);
        // With the printer destroyed, a device pointer left behind in the form would dangle. The
        // checks below compare addresses only.
        printer.reset();

        QVERIFY(form->getPages() == pages);
        QCOMPARE(form->getPaintDevice(), &device);
        QCOMPARE(pages[1]->getPaintDevice(), &device);
        QCOMPARE(element->getPaintDevice(), &device);
        QVERIFY(!form->isModified());
        QCOMPARE(pages[0]->getPageSize(), QSizeF(210, 297));
    }

    void printerRangeDecidesThePages_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("pages");
        // QPrinter itself refuses a range whose from exceeds its to, so the swap of the
        // form is not reachable through it.
        QTest::newRow("5 to 7 of three prints all") << 5 << 7 << 3;
        QTest::newRow("2 to 3") << 2 << 3 << 2;
        QTest::newRow("3 to 3") << 3 << 3 << 1;
        QTest::newRow("0 to 0: all") << 0 << 0 << 3;
    }

    void printerRangeDecidesThePages()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, pages);
        Form::Handle form = colouredForm({QSizeF(210, 297), QSizeF(297, 210), QSizeF(100, 100)});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("range.pdf"));
        std::unique_ptr<QPrinter> printer(form->createPrinter());
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        // Replaces the range createPrinter has set, which runs from 1 to the number of pages.
        printer->setFromTo(from, to);
        form->print(printer.get(), true, false, true);
        // The printer must be gone before pdfinfo opens the file, so that nothing is left
        // unwritten.
        printer.reset();
        QCOMPARE(pdfPageCount(path), pages);
    }

    void printerFollowsTheFirstPage()
    {
        // Only the first page decides the orientation; the upright second page has no say. The
        // form handle is a temporary that ends with this statement, and the printer is used
        // without it afterwards.
        std::unique_ptr<QPrinter> landscape(colouredForm({QSizeF(297, 210), QSizeF(210, 297)})->createPrinter());
        QCOMPARE(landscape->pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(landscape->fromPage(), 1);
        QCOMPARE(landscape->toPage(), 2);
        QVERIFY(landscape->fullPage());
        std::unique_ptr<QPrinter> portrait(colouredForm({QSizeF(210, 297)})->createPrinter());
        QCOMPARE(portrait->pageLayout().orientation(), QPageLayout::Portrait);
    }
};

QTEST_MAIN(TestFormRendering)
#include "tst_formrendering.moc"
