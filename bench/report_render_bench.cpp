// Report rendering: a 20-page form (A4, every fifth page landscape; each page with text,
// shapes, a 2-megapixel picture and an SVG) exported as PDF (every page at its own size),
// as one SVG drawing and page 1 as a 300 dpi PNG, through the page scene; beside it, in
// the same run, the same primitives painted directly with QPainter on the same kinds of
// device. Medians of three runs, taken by turns.
//
//   report_render_bench OUTDIR [runs]
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementLine.h"
#include "quarrow/report/elements/ElementSvg.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/elements/ElementTriangle.h"
#include "quarrow/report/export/ReportExport.h"
#include "quarrow/report/form/Form.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>
#include <QRandomGenerator>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace qel::diagram::report;

namespace {

// One count sizes everything. main makes one picture per page, and buildForm and paintPage index
// that list by page number without a check, so the list needs at least PageCount entries.
const int PageCount = 20;
const QString Text = QStringLiteral("<p><b>Contact report</b></p><p>Time step 12: 4.2 mm² on the lower jaw, "
                                    "3.9 mm² on the upper jaw. The cusps meet first on the left side.</p>");
const QByteArray Svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60' viewBox='0 0 100 60'>"
                       "<rect x='2' y='2' width='96' height='56' fill='#dde' stroke='#225' stroke-width='2'/>"
                       "<polyline points='5,55 20,30 35,40 50,10 65,25 80,15 95,50' fill='none' stroke='#c22' "
                       "stroke-width='2'/><circle cx='50' cy='10' r='4' fill='#2a2'/></svg>";

/// About 2 megapixels with noise.
QImage picture(int seed)
{
    QImage image(1600, 1250, QImage::Format_ARGB32);
    // The seed is the page index, so a page gets the same pixels in each run of the program while
    // the pages differ from one another.
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // Opaque alpha, a red ramp that repeats every 256 pixels along x + y, and noise in the low
        // six bits of green and blue (0 to 63), which leaves lossless compression little to gain.
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (quint32(x + y) & 0xff) << 16 | (random.generate() & 0x3f3f);
    }
    return image;
}

QSizeF pageSize(int index)
{
    // Indexes 4, 9, 14 and 19 are landscape. Index 0 is portrait, which is the size the PNG
    // reference uses.
    return index % 5 == 4 ? QSizeF(297, 210) : QSizeF(210, 297);
}

// Frames on every page, millimetres.
const QRectF TextFrame(20, 20, 150, 30);
const QRectF RectFrame(20, 60, 40, 25);
const QRectF EllipseFrame(70, 60, 40, 25);
const QRectF ImageFrame(20, 100, 120, 80);
// The lowest frame ends at 185 + 20 = 205 mm, so it still fits the 210 mm height of a landscape
// page. A frame moved further down would be cut off there.
const QRectF SvgFrame(20, 185, 100, 20);
const QLineF Line(120, 60, 180, 90);
const QPolygonF Triangle(QVector<QPointF>{QPointF(150, 100), QPointF(185, 100), QPointF(165, 130)});

// Builds the same content that paintPage draws by hand. Colours, line widths and frames are
// repeated in both, so a change here needs its twin there or the two timings no longer compare
// like with like.
Form::Handle buildForm(const std::vector<QImage> &pictures)
{
    Form::Handle form(new Form());
    for (int i = 0; i < PageCount; ++i) {
        auto *page = new Page(pageSize(i));
        auto *text = static_cast<ElementText *>(ElementText::create());
        text->setText(Text);
        page->addElement(text);
        text->setPosition(TextFrame.topLeft());
        text->useExplicitSize(true);
        text->setSize(TextFrame.size());
        // 0 makes the red rectangle, 1 the green ellipse; everything else about the two is set
        // alike.
        for (auto type : {0, 1}) {
            auto *drawing = static_cast<ElementDrawing *>(type ? ElementDrawing::createEllipse()
                                                               : ElementDrawing::createRectangle());
            drawing->setFillColor(type ? QColor(40, 160, 40) : QColor(200, 40, 40));
            drawing->setLineColor(Qt::black);
            drawing->setLineWidth(0.5f);
            page->addElement(drawing);
            const QRectF frame = type ? EllipseFrame : RectFrame;
            drawing->setPosition(frame.topLeft());
            drawing->useExplicitSize(true);
            drawing->setSize(frame.size());
        }
        auto *line = static_cast<ElementLine *>(ElementLine::create());
        page->addElement(line);
        line->setP1(Line.p1());
        line->setP2(Line.p2());
        line->setLineEndP2(ElementLine::ARROW);
        auto *triangle = static_cast<ElementTriangle *>(ElementTriangle::create());
        page->addElement(triangle);
        triangle->setP1(Triangle[0]);
        triangle->setP2(Triangle[1]);
        triangle->setP3(Triangle[2]);
        auto *image = static_cast<ElementImage *>(ElementImage::create());
        image->setImage(pictures[size_t(i)]);
        page->addElement(image);
        image->setPosition(ImageFrame.topLeft());
        image->useExplicitSize(true);
        image->setSize(ImageFrame.size());
        auto *svg = static_cast<ElementSvg *>(ElementSvg::create());
        svg->setSvgData(Svg);
        page->addElement(svg);
        svg->setPosition(SvgFrame.topLeft());
        svg->useExplicitSize(true);
        svg->setSize(SvgFrame.size());
        form->addPage(page);
    }
    return form;
}

/// The reference: one page's primitives, the painter already in millimetres.
void paintPage(QPainter &p, int index, const std::vector<QImage> &pictures, QSvgRenderer &svg)
{
    const QSizeF size = pageSize(index);
    // The PNG image starts out transparent, so the white paper has to be painted explicitly.
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    // The document is parsed and laid out anew for each page, so that cost is part of the
    // reference time.
    QTextDocument document;
    document.setDocumentMargin(0);
    // Design metrics keep the line breaks from depending on the resolution of the device painted
    // on.
    document.setUseDesignMetrics(true);
    document.setHtml(Text);
    p.save();
    p.translate(TextFrame.topLeft());
    // One document unit becomes 0.254 mm, a hundredth of an inch. Widths must therefore be divided
    // by the same factor: 150 mm is about 590.6 units. The surrounding save and restore return the
    // painter to millimetres for the shapes.
    p.scale(0.254, 0.254);
    document.setTextWidth(TextFrame.width() / 0.254);
    document.drawContents(&p, QRectF(0, 0, TextFrame.width() / 0.254, TextFrame.height() / 0.254));
    p.restore();
    p.setPen(QPen(Qt::black, 0.5));
    p.setBrush(QColor(200, 40, 40));
    // A stroke is centred on its path, so the path is moved in by half the 0.5 mm pen. The left
    // edge runs at 20.25 mm and its stroke covers 20 to 20.5, inside the frame.
    p.drawRect(RectFrame.adjusted(0.25, 0.25, -0.25, -0.25));
    p.setBrush(QColor(40, 160, 40));
    p.drawEllipse(EllipseFrame.adjusted(0.25, 0.25, -0.25, -0.25));
    // The default square cap would lengthen the line by 0.25 mm at both ends.
    p.setPen(QPen(Qt::black, 0.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::black);
    p.drawLine(Line);
    // The arrow head that the form's line element gets from its ARROW setting is drawn by hand
    // here, with its tip at (180, 90).
    p.drawPolygon(QPolygonF(QVector<QPointF>{Line.p2(), Line.p2() + QPointF(-4.5, -3.5), Line.p2() + QPointF(-2, -5)}));
    p.setBrush(Qt::white);
    p.drawPolygon(Triangle);
    // The picture is stretched to the frame: about 13.3 pixels per millimetre across and 15.6
    // down.
    p.drawImage(ImageFrame, pictures[size_t(index)]);
    svg.render(&p, SvgFrame);
}

/// Pixels per millimetre of a device.
qreal scaleOf(const QPaintDevice &device)
{
    // The horizontal resolution serves for both axes, so devices passed in must have square
    // pixels. At 300 dpi the result is about 11.81.
    return device.logicalDpiX() / 25.4;
}

void referencePdf(const QString &path, const std::vector<QImage> &pictures, QSvgRenderer &svg)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Puts the origin at the paper's corner instead of inside the margins, as the page coordinates
    // expect.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(pageSize(0), QPageSize::Millimeter));
    QPainter p(&printer);
    for (int i = 0; i < PageCount; ++i) {
        if (i > 0) {
            // The new size applies to the page that newPage starts, so it has to be set first. The
            // first page got its size before the painter began.
            printer.setPageSize(QPageSize(pageSize(i), QPageSize::Millimeter));
            printer.newPage();
        }
        // The transform survives a page change; without the reset the scales would multiply from
        // page to page.
        p.resetTransform();
        p.scale(printer.resolution() / 25.4, printer.resolution() / 25.4);
        paintPage(p, i, pictures, svg);
    }
}

void referenceSvg(const QString &path, const std::vector<QImage> &pictures, QSvgRenderer &svg)
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setResolution(72);
    QPainter p(&generator);
    const qreal s = scaleOf(generator);
    qreal top = 0;
    for (int i = 0; i < PageCount; ++i) {
        p.resetTransform();
        // The shift comes before the scale, so top is in device units, not millimetres. At 72 dpi
        // a portrait page adds about 841.9.
        p.translate(0, top);
        p.scale(s, s);
        paintPage(p, i, pictures, svg);
        top += pageSize(i).height() * s;
    }
}

void referencePng(const QString &path, const std::vector<QImage> &pictures, QSvgRenderer &svg)
{
    const QSizeF size = pageSize(0);
    // The sizes are cut to whole pixels: 210 x 297 mm at 300 dpi gives 2480 x 3507.
    QImage image(int(size.width() / 25.4 * 300), int(size.height() / 25.4 * 300), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Must precede the scaleOf calls, which read the resolution back from the image. 11811 dots
    // per metre rounds to 300 dpi.
    image.setDotsPerMeterX(int(300 / 0.0254));
    image.setDotsPerMeterY(int(300 / 0.0254));
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&image);
        p.scale(scaleOf(image), scaleOf(image));
        paintPage(p, 0, pictures, svg);
    }
    image.save(path);
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; an even count gives
// the upper of the two middle values, for example the third of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this must come first. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_render_bench OUTDIR [runs]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());
    // Text that is not a number reads as 0 and is raised to 1, so median gets at least one value.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    std::vector<QImage> pictures;
    for (int i = 0; i < PageCount; ++i)
        pictures.push_back(picture(i));
    // The form, like the pictures and the SVG renderer, is made once outside the clock, so the
    // timings hold export work only.
    Form::Handle form = buildForm(pictures);
    QSvgRenderer svg(Svg);

    struct Step
    {
        const char *name;
        std::function<void()> ours;
        std::function<void()> reference;
        std::vector<double> oursMs, referenceMs;
    };
    // The lambdas capture main's locals by reference, so the steps must not outlive them.
    std::vector<Step> steps = {
        {"PDF, 20 pages", [&] { ReportExport::toPdf(*form, out.filePath(QStringLiteral("report.pdf"))); },
         [&] { referencePdf(out.filePath(QStringLiteral("reference.pdf")), pictures, svg); }, {}, {}},
        {"SVG, 20 pages", [&] { ReportExport::toSvg(*form, out.filePath(QStringLiteral("report.svg")), 72); },
         [&] { referenceSvg(out.filePath(QStringLiteral("reference.svg")), pictures, svg); }, {}, {}},
        {"PNG, page 1 at 300 dpi",
         [&] {
             QImage image = form->createImage(300, 1, 1);
             form->save(&image, 1, 1);
             image.save(out.filePath(QStringLiteral("page1.png")));
         },
         [&] { referencePng(out.filePath(QStringLiteral("reference-page1.png")), pictures, svg); }, {}, {}},
    };
    // Looping over the runs outside and the steps inside spreads a step's samples over the whole
    // benchmark, so a short load on the machine is less likely to hit them all.
    for (int run = 0; run < runs; ++run) {
        for (Step &step : steps) {
            QElapsedTimer timer;
            timer.start();
            step.ours();
            step.oursMs.push_back(timer.nsecsElapsed() / 1e6);
            timer.start();
            step.reference();
            step.referenceMs.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::printf("| step | ours | direct QPainter | ratio |\n|---|---|---|---|\n");
    for (const Step &step : steps) {
        const double ours = median(step.oursMs);
        const double reference = median(step.referenceMs);
        // A ratio above 1 means the form export is slower: 150 ms against 100 ms prints 1.50.
        std::printf("| %s | %.0f ms | %.0f ms | %.2f |\n", step.name, ours, reference, ours / reference);
    }
    return 0;
}
