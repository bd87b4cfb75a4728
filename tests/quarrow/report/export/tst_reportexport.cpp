/*
 * Tests the export of forms to PDF, SVG and raster images by examining the files that are written.
 * Small forms are built in code or loaded from XML, exported into a temporary directory, and then
 * inspected with Qt's own readers and with the command-line tools pdfinfo, pdftotext, pdftoppm and
 * rsvg-convert, which must be installed. Lengths appear in three units: forms use millimetres, PDF
 * results are in points (72 per inch) and images are in pixels. The later tests cover exports that
 * fail, which must leave an older file untouched, and the limits on resolution and memory.
 */
#include "quarrow/RenderTestSupport.h"

#include "quarrow/report/export/ReportExport.h"
#include "tests/CapturedLog.h"
#include "tests/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using rendertest::colouredForm;

namespace {

/// The program's standard output; false when it did not end successfully.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // tool counts as a failure. The exit status is tested apart from the exit code because the
    // code means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

/// Page sizes in points as pdfinfo reports them, in page order.
QList<QSizeF> pdfPageSizes(const QString &path, int pages)
{
    QList<QSizeF> sizes;
    QString text;
    // The result of run() is dropped on purpose of the return type: when pdfinfo fails, text stays
    // empty and so does the list, which is why callers compare the number of sizes before using
    // them.
    run(QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages), path}, &text);
    // With a page range pdfinfo prints one size line per page, and MultilineOption lets the ^
    // match at the start of each of them.
    const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                  QRegularExpression::MultilineOption);
    auto it = size.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        sizes << QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

/// A form with a 10 mm white border around a coloured rectangle on every page, so that
/// shapes sit well inside the page.
Form::Handle probeForm()
{
    Form::Handle form(new Form());
    // Three different sizes and colours make a swapped or wrongly sized page visible. Stacked, the
    // pages are 297 mm wide and 297 + 210 + 100 = 607 mm high, numbers that the image tests rely
    // on.
    const std::vector<QSizeF> sizes = {QSizeF(210, 297), QSizeF(297, 210), QSizeF(100, 100)};
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200)};
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto *page = new Page(sizes[i]);
        // The rectangle starts at (10, 10) and is 20 mm smaller than the page each way, for
        // example 190 x 277 mm on the first page.
        page->addElement(rendertest::filledRect(QRectF(QPointF(10, 10), sizes[i] - QSizeF(20, 20)), colours[i]));
        form->addPage(page);
    }
    return form;
}

/// Two A4 pages, each with the footer "PAGE_X / PAGE_Y", numbered by the shipped page
/// counter.
Form::Handle countedForm()
{
    // The group and text ids and the two placeholders must match the arguments of
    // updatePageCounter() in the script further down.
    const QString page = QStringLiteral(
        "<page pagewidth=\"210\" pageheight=\"297\" margin=\"20\">"
        "<text x=\"20\" y=\"40\" width=\"150\"><![CDATA[<span style=\"font: 12pt 'Liberation Serif';\">Measured words</span>]]></text>"
        "<group id=\"pagefooter\"><text id=\"pagecounter\" x=\"20\" y=\"260\" width=\"100\">PAGE_X / PAGE_Y</text></group>"
        "</page>");
    Form::Handle form(new Form());
    // The script file that provides the counter comes first and the call comes last, after both
    // pages.
    const bool loaded = form->load(
        QStringLiteral("<form version=\"0.1\"><script src=\"pagecounter.qjs\" execute=\"afterLoad\"></script>") + page + page +
        QStringLiteral("<script execute=\"afterLoad\"><![CDATA[this.updatePageCounter('pagefooter', 'pagecounter', "
                       "'PAGE_X', 'PAGE_Y');]]></script></form>"));
    // A failed load gives an empty handle, so a caller has to check the form before exporting it.
    return loaded ? form : Form::Handle();
}

/// One A4 page with a line of words in the given HTML style.
Form::Handle wordsForm(const QString &style)
{
    Form::Handle form(new Form());
    // The style is escaped for the HTML attribute it ends up in. The CDATA section keeps the XML
    // reader from resolving those escapes too early, so they arrive at the HTML text unchanged.
    const bool loaded = form->load(
        QStringLiteral("<form version=\"0.1\"><page pagewidth=\"210\" pageheight=\"297\" margin=\"20\">"
                       "<text x=\"20\" y=\"60\" width=\"170\"><![CDATA[<span style=\"%1\">Measured words</span>]]>"
                       "</text></page></form>")
            .arg(style.toHtmlEscaped()));
    return loaded ? form : Form::Handle();
}

/// The box of the first word with that text on page 1, in points from the page's top left,
/// as pdftotext reads it; an invalid box when there is none.
QRectF wordBox(const QString &pdf, const QString &word)
{
    QString html;
    // The final "-" sends the result to standard output, where run() can collect it, instead of to
    // a file.
    if (!run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")},
             &html))
        return QRectF();
    // The word is escaped so that characters with a meaning in regular expressions match
    // literally.
    const QRegularExpression box(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                "yMax=\"([\\d.]+)\">%1</word>")
                                     .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch match = box.match(html);
    if (!match.hasMatch())
        return QRectF();
    return QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                  QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure; the file is closed when it goes out of scope, so the
    // content is on disk for the caller.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestReportExport : public QObject
{
    Q_OBJECT

private slots:
    void pdfHasEveryPageAtItsOwnSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        Form::Handle form = probeForm();
        QVERIFY(ReportExport::toPdf(*form, path));
        const QList<QSizeF> sizes = pdfPageSizes(path, 3);
        QCOMPARE(sizes.size(), 3);
        // Points are millimetres * 72 / 25.4: 210 gives 595.3, 297 gives 841.9 and 100 gives
        // 283.5. The comparison allows a difference of less than one point.
        const QSizeF expected[] = {QSizeF(595.3, 841.9), QSizeF(841.9, 595.3), QSizeF(283.5, 283.5)};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(qAbs(sizes[i].width() - expected[i].width()) < 1 && qAbs(sizes[i].height() - expected[i].height()) < 1,
                     qPrintable(QStringLiteral("page %1: %2 x %3").arg(i + 1).arg(sizes[i].width()).arg(sizes[i].height())));
        }
    }

    void pdfPageOneLooksLikeOurRender()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        Form::Handle form = probeForm();
        QVERIFY(ReportExport::toPdf(*form, pdf));
        const QString prefix = dir.filePath(QStringLiteral("page"));
        // At 50.8 dpi a millimetre is exactly two pixels, hence the 420 x 594 expected below. With
        // -singlefile the output name is the prefix plus .png, without a page number.
        QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50.8"), QStringLiteral("-f"),
                                                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                 QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix}));
        const QImage poppler(prefix + QStringLiteral(".png"));
        QImage ours = form->createImage(50, 1, 1); // 50.8 dpi: two pixels per millimetre
        form->save(&ours, 1, 1);
        QVERIFY(!poppler.isNull());
        QVERIFY(qAbs(poppler.width() - 420) <= 1 && qAbs(poppler.height() - 594) <= 1);
        // Probes in millimetres: inside the shape, in the white border, near the corners.
        const QPointF probes[] = {QPointF(105, 148), QPointF(12, 12), QPointF(198, 285), QPointF(5, 5), QPointF(205, 290)};
        for (const QPointF &mm : probes) {
            const QRgb theirs = poppler.pixel(int(mm.x() * 2), int(mm.y() * 2));
            // Our image has 50 dpi and not 50.8, so the same spot has another pixel there: 105 mm
            // is pixel 210 in the PDF's picture and 206 in ours.
            const QRgb mine = ours.pixel(int(mm.x() * 50 / 25.4), int(mm.y() * 50 / 25.4));
            // Our render leaves the bare page transparent, whereas the PDF is rasterised on white,
            // so a fully transparent pixel is accepted as equal to white.
            QVERIFY2(rendertest::near(theirs, QColor::fromRgba(mine), 12) || (qAlpha(mine) == 0 && theirs == qRgb(255, 255, 255)),
                     qPrintable(QStringLiteral("at %1,%2 mm: pdf %3, ours %4")
                                    .arg(mm.x()).arg(mm.y()).arg(theirs, 8, 16).arg(mine, 8, 16)));
        }
    }

    void svgIsReadBackByQtAndRsvg()
    {
        QTemporaryDir dir;
        // The upper-case suffix checks that toFile() picks the format without regard to case.
        const QString path = dir.filePath(QStringLiteral("report.SVG"));
        Form::Handle form = probeForm();
        QVERIFY(ReportExport::toFile(*form, path, 72));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("<svg"));

        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        // An SVG holds the whole stack of pages, so its view box is compared with the image size
        // for the stacked form and not for a single page.
        const QSize size = ReportExport::imageSize(form->getMaxPageSize(), 72);
        QCOMPARE(renderer.viewBox(), QRect(QPoint(0, 0), size));

        const QString png = dir.filePath(QStringLiteral("rsvg.png"));
        // Both resolutions are set to 72 so that the converted picture has the same pixel size as
        // the export.
        QVERIFY(run(QStringLiteral("rsvg-convert"),
                    {QStringLiteral("-d"), QStringLiteral("72"), QStringLiteral("-p"), QStringLiteral("72"),
                     QStringLiteral("-o"), png, path}));
        const QImage image(png);
        QVERIFY(qAbs(image.width() - size.width()) <= 1 && qAbs(image.height() - size.height()) <= 1);
        // Page 1's shape at (105, 148) mm, page 2's at (150, 297 + 105) mm: pages stacked without gaps.
        const auto px = [](qreal mm) { return int(mm / 25.4 * 72); };
        QVERIFY(rendertest::near(image.pixel(px(105), px(148)), QColor(200, 30, 30), 12));
        // 297 + 105 = 402 mm is pixel 1139 at 72 dpi. A sizeable gap between the pages would shift
        // the second rectangle away from where it is expected.
        QVERIFY(rendertest::near(image.pixel(px(150), px(297 + 105)), QColor(30, 160, 30), 12));
    }

    // Text in an SVG export has the size and place it has in the PDF export, at any
    // resolution: the SVG is turned into a PDF by another renderer and the words' boxes
    // compared; the SVG keeps the page's size.
    void svgTextHasThePdfsSize_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("dpi");
        // The rows mix point, pixel and named font sizes with low and high resolutions, since each
        // kind of size could be scaled differently.
        QTest::newRow("12 pt at the dialog's 2800 dpi") << QStringLiteral("font: 12pt 'Liberation Serif';") << 2800;
        QTest::newRow("12 pt at 72 dpi") << QStringLiteral("font: 12pt 'Liberation Serif';") << 72;
        QTest::newRow("30 pt at 600 dpi") << QStringLiteral("font: 30pt 'Liberation Sans';") << 600;
        QTest::newRow("pixel size at 2800 dpi")
            << QStringLiteral("font-family: 'Liberation Serif'; font-size: 20px;") << 2800;
        QTest::newRow("named size at 300 dpi") << QStringLiteral("font-family: 'Liberation Sans'; font-size: x-large;") << 300;
    }

    void svgTextHasThePdfsSize()
    {
        QFETCH(QString, style);
        QFETCH(int, dpi);
        QTemporaryDir dir;
        Form::Handle form = wordsForm(style);
        QVERIFY(form);
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        const QString svg = dir.filePath(QStringLiteral("report.svg"));
        const QString svgPdf = dir.filePath(QStringLiteral("svg.pdf"));
        QVERIFY(ReportExport::toPdf(*form, pdf));
        QVERIFY(ReportExport::toSvg(*form, svg, dpi));
        // Turning the SVG into a PDF lets wordBox() measure both exports with the same tool and in
        // the same unit.
        QVERIFY(run(QStringLiteral("rsvg-convert"), {QStringLiteral("-f"), QStringLiteral("pdf"), QStringLiteral("-o"),
                                                      svgPdf, svg}));
        const QList<QSizeF> pages = pdfPageSizes(svgPdf, 1);
        // This check must come before pages[0] is used, because the list is empty when pdfinfo
        // fails.
        QCOMPARE(pages.size(), 1);
        QVERIFY2(qAbs(pages[0].width() - 595.3) < 1.5 && qAbs(pages[0].height() - 841.9) < 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(pages[0].width()).arg(pages[0].height())));
        for (const QString &word : {QStringLiteral("Measured"), QStringLiteral("words")}) {
            const QRectF expected = wordBox(pdf, word);
            const QRectF actual = wordBox(svgPdf, word);
            // Two missing words would both give an empty box, and the comparisons below would then
            // pass with differences of 0, so validity is checked first.
            QVERIFY2(expected.isValid() && actual.isValid(), qPrintable(word));
            const QString boxes = QStringLiteral("%1: pdf %2,%3 %4 x %5; svg %6,%7 %8 x %9")
                                      .arg(word)
                                      .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())
                                      .arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height());
            // Sizes may differ by 1 percent, which suits small and large fonts alike, while
            // positions may differ by half a point whatever the font size.
            QVERIFY2(qAbs(actual.height() - expected.height()) <= 0.01 * expected.height(), qPrintable(boxes));
            QVERIFY2(qAbs(actual.width() - expected.width()) <= 0.01 * expected.width(), qPrintable(boxes));
            QVERIFY2(qAbs(actual.x() - expected.x()) <= 0.5 && qAbs(actual.y() - expected.y()) <= 0.5, qPrintable(boxes));
        }
    }

    void imageIsWrittenAtTheResolution()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.png"));
        Form::Handle form = probeForm();
        QVERIFY(ReportExport::toFile(*form, path, 30));
        const QImage image(path);
        // The image is as wide as the widest page, 297 mm, and as high as all three pages
        // together, 607 mm.
        QCOMPARE(image.size(), ReportExport::imageSize(QSizeF(297, 607), 30));
        // The probe is the middle of the first page: 105 mm is pixel 124 and 148 mm is pixel 174
        // at 30 dpi.
        QVERIFY(rendertest::near(image.pixel(int(105 / 25.4 * 30), int(148 / 25.4 * 30)), QColor(200, 30, 30)));
    }

    // The shipped page counter runs when the form is exported; the form keeps its
    // placeholders.
    void exportedPagesAreNumbered()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("counted.pdf"));
        Form::Handle form = countedForm();
        QVERIFY(form);
        QVERIFY(ReportExport::toPdf(*form, pdf));
        for (int page : {1, 2}) {
            QString text;
            QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                      QString::number(page), pdf, QStringLiteral("-")},
                        &text));
            // The word boundaries keep a 1 from matching inside a longer number, and \s* allows
            // for the way pdftotext spaces the text.
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*2\\b").arg(page))), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("PAGE_")), qPrintable(text));
        }
        // Saving after the export shows that the numbers were not written into the form itself;
        // otherwise a second export would find no placeholders to replace.
        QString saved;
        QVERIFY(form->save(&saved));
        QVERIFY(saved.contains(QStringLiteral("PAGE_X / PAGE_Y")));
    }

    void unknownFormatsAreRefused()
    {
        QTemporaryDir dir;
        Form::Handle form = probeForm();
        testsupport::CapturedLog log;
        // A name without a suffix gives no format to choose, and must be refused like an unknown
        // suffix.
        QVERIFY(!ReportExport::toFile(*form, dir.filePath(QStringLiteral("report")), 30));
        QVERIFY(!ReportExport::toFile(*form, dir.filePath(QStringLiteral("report.nosuchformat")), 30));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("report.nosuchformat"))));
        QVERIFY(log.sink->contains(QStringLiteral("Unsupported image format"), qel::log::Warning));
    }

    // A raster export that fails leaves a file already at the path as it was and no
    // temporary file behind; one that succeeds replaces it.
    void failedImageExportsKeepTheOlderFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("written");
        QTest::newRow("unknown format") << QStringLiteral("report.nosuchformat") << QSizeF(100, 100) << 30 << false;
        // 35433 x 177 pixels: more than an image may have on a side, small enough for memory.
        QTest::newRow("too wide") << QStringLiteral("report.png") << QSizeF(1000, 5) << 900 << false;
        QTest::newRow("written") << QStringLiteral("report.png") << QSizeF(100, 100) << 30 << true;
    }

    void failedImageExportsKeepTheOlderFile()
    {
        QFETCH(QString, name);
        QFETCH(QSizeF, page);
        QFETCH(int, dpi);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray older = "an older export";
        QVERIFY(writeFile(path, older));
        Form::Handle form(new Form());
        form->addPage(new Page(page));
        // The return value is compared with the row's expectation, so a false success fails here
        // even if the older file survived.
        QCOMPARE(ReportExport::toImage(*form, path, dpi), written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (written)
            QCOMPARE(QImage(path).size(), ReportExport::imageSize(page, dpi));
        else
            QCOMPARE(file.readAll(), older);
        // Hidden files are listed as well, since a temporary file left behind may have a name
        // starting with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(name));
    }

    // An export that runs out of room (a full disk, a quota: here a file-size limit with
    // SIGXFSZ ignored) fails, says why in the system's words, and leaves the older file.
    void exportsWithoutRoomKeepTheOlderFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PDF") << QStringLiteral("report.pdf");
        QTest::newRow("SVG") << QStringLiteral("report.svg");
        QTest::newRow("PNG") << QStringLiteral("report.png");
    }

    void exportsWithoutRoomKeepTheOlderFile()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray older = "an older export";
        QVERIFY(writeFile(path, older));
        Form::Handle form = probeForm();
        testsupport::CapturedLog log;
        bool exported = true;
        {
            // The limit holds only inside this block, so the checks that follow run without it.
            // The older file of 15 bytes fits below the 256, while the exports have to be larger
            // than that for the test to mean anything.
            const testsupport::FileSizeLimit room(256);
            exported = ReportExport::toFile(*form, path, 30);
        }
        QVERIFY(!exported);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), older);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(name));
        // This is the system's text for EFBIG, the error of a write beyond the limit while SIGXFSZ
        // is ignored.
        QVERIFY(log.sink->contains(QStringLiteral("File too large"), qel::log::Warning));
        // Qt devices give this text when no error has been recorded, so finding it would mean that
        // the real reason was lost before it was logged.
        QVERIFY(!log.sink->contains(QStringLiteral("Unknown error")));
    }

    void resolutionLimits_data()
    {
        QTest::addColumn<QSizeF>("stacked");
        QTest::addColumn<int>("maxDpi");
        QTest::newRow("A4") << QSizeF(210, 297) << 2800;
        // Without any area the result is 1 and not 0, which keeps it usable as a resolution.
        QTest::newRow("no pages") << QSizeF() << 1;
        QTest::newRow("empty page") << QSizeF(0, 0) << 1;
        // 2540 mm are 100 inches, so 327 dpi makes 32700 pixels and still fits, while 328 dpi
        // would make 32800. On the A4 row the longer side comes to 32740 pixels at 2800 dpi.
        QTest::newRow("wide") << QSizeF(2540, 25.4) << 327;
    }

    void resolutionLimits()
    {
        QFETCH(QSizeF, stacked);
        QFETCH(int, maxDpi);
        QCOMPARE(ReportExport::maxDpi(stacked), maxDpi);
    }

    void imageSizeLabel()
    {
        // This function takes inches, hence the division, whereas maxDpi() and imageSize() take
        // millimetres. 210 mm at 300 dpi is 2480.3 and 297 mm is 3507.9, both cut off to whole
        // pixels; at 4 bytes per pixel that is 34789440 bytes, or 33 MiB.
        QCOMPARE(ReportExport::imageSizeText(QSizeF(210, 297) / 25.4, 300),
                 QStringLiteral("Imagesize: 2480 x 3507 Pixel; needed memory 33 MiB"));
    }

    void memoryNeedWithATenthMoreMustStayBelowWhatIsAvailable()
    {
        // The first number is the need and the second what is available. 1000 plus a tenth is
        // 1100, which must be strictly less than the available amount: 1100 is refused and 1101 is
        // enough.
        QVERIFY(!ReportExport::fitsIntoMemory(1000, 1100));
        QVERIFY(ReportExport::fitsIntoMemory(1000, 1101));
        QVERIFY(!ReportExport::fitsIntoMemory(1, 0));
    }
};

QTEST_MAIN(TestReportExport)
#include "tst_reportexport.moc"
