/*
 * Checks the report elements that carry content: text, images, SVG and diagrams. Most tests feed
 * an element its content, then look at the size it derives or at what remains after it is written
 * to XML and read back. A dimension left at zero is derived from the content, while one set
 * explicitly is kept. Content that is refused leaves the element usable but empty, with a message
 * in the captured log. Several tests create real picture files, so that an empty result cannot be
 * put down to a missing file.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementSvg.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QImageReader>
#include <QPainter>

#include <zlib.h>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using namespace reporttest;

namespace {

QByteArray svgOf(int width, int height)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"%1\" height=\"%2\" fill=\"red\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// The resolution matters as much as the pixels, since image elements take their size from the
// physical size: 400 pixels at 10000 dots per metre are 40 mm.
QImage imageOf(int width, int height, int dotsPerMetre)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

/// A diagram of fixed size that paints one rectangle and counts its paintings.
class BoxDiagram : public qel::diagram::diagrams::Diagram
{
public:
    // The base gets an empty model, as the size and the painting here depend only on the fixed
    // size.
    BoxDiagram(double width, double height) : Diagram(ModelPtr()), m_Size(width, height) {}
    double getPlotWidth() override { return m_Size.width(); }
    double getPlotHeight() override { return m_Size.height(); }
    double getStepWidth(int) override { return 0; }
    void doThePainting(QPainter *painter) override
    {
        ++paintings;
        painter->fillRect(QRectF(QPointF(0, 0), m_Size), Qt::blue);
    }
    // Lets the tests tell a fresh rendering from a reused one.
    int paintings = 0;

private:
    QSizeF m_Size;
};

} // namespace

class TestContentElements : public QObject
{
    Q_OBJECT
private slots:
    void textIsWrappedWithItsStyleEscaped()
    {
        ElementText text;
        text.setText(QStringLiteral("word"));
        // No style has been set yet, so the font comes from the element's default.
        QVERIFY(text.getDocument()->toHtml().contains(QLatin1String("font-family:'Arial'")));
        text.setStyle(QStringLiteral("font: 12pt Liberation Serif\"><img src=\"x\">"));
        // The quote cannot close the attribute: no image comes out of the style.
        QVERIFY(!text.getDocument()->toHtml().contains(QLatin1String("<img")));
        text.setText(QStringLiteral("<HTML><body>whole</body></HTML>"));
        QVERIFY(text.getDocument()->toPlainText().contains(QLatin1String("whole")));
        // A lower-case document type is wrapped: the text shows the declaration's words.
        text.setText(QStringLiteral("<!doctype html>x"));
        QVERIFY(text.getDocument()->toPlainText().contains(QLatin1String("x")));
    }

    void htmlLoadsNoFiles()
    {
        // Qt's own image handler reads a file named in the HTML while laying it out.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.png"));
        QVERIFY(imageOf(40, 40, 4000).save(path));
        ElementText text;
        // The same file is named twice, as a bare path and as a file URL, because the two forms
        // reach the document as different resource names.
        text.setText(QStringLiteral("<img src=\"%1\"><img src=\"file://%1\">").arg(path));
        QVERIFY(text.getDocument()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());
        // Asking for the size forces a layout, the moment at which pictures named in the HTML are
        // looked up. The check after it would prove little without this.
        text.getDocument()->size();
        QVERIFY(text.getDocument()->resource(QTextDocument::ImageResource, QUrl(path)).isNull());
        QImage target(200, 200, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        text.getDocument()->drawContents(&painter);
        painter.end();
        // The picture on disk is solid green, so a white pixel near the top left corner means it
        // was not painted.
        QCOMPARE(target.pixelColor(5, 5), QColor(Qt::white));
    }

    void textSizesFollowTheLayout()
    {
        ElementText text;
        text.setPaintDevice(&fixedDevice());
        text.setText(QStringLiteral("one line"));
        const float naturalWidth = text.getWidth();
        const float naturalHeight = text.getHeight();
        QVERIFY(naturalWidth > 5 && naturalHeight > 2);
        // A narrower explicit width wraps the text into more lines.
        text.setWidth(naturalWidth / 3);
        // At a third of its natural width the text has to break at its space at least, giving two
        // lines or more. The factor 1.5 leaves room for height that does not grow with the lines.
        QVERIFY(text.getHeight() > naturalHeight * 1.5);
        // Both explicit: nothing derived.
        text.setSize(50, 7);
        QCOMPARE(text.getSize(), QSizeF(50, 7));
        // Through the parameter: the style is cleared and the element changes.
        text.setStyle(QStringLiteral("font: 20pt Arial;"));
        QVERIFY(text.getParameter(QStringLiteral("text"), QStringLiteral("Others"))->castString(QStringLiteral("new")));
        QVERIFY(text.getStyle().isEmpty());
        QCOMPARE(text.getText(), QStringLiteral("new"));
    }

    void textReadsChildMarkupAsTextAndWritesCdata()
    {
        const Element::Handle element = readElement(QStringLiteral("<text style=\"s\">  a <b>bold</b> word </text>"));
        QVERIFY(element);
        auto *text = static_cast<ElementText *>(element.get());
        // The child tags are dropped but their words stay in order. Outer blanks are trimmed,
        // inner ones kept.
        QCOMPARE(text->getText(), QStringLiteral("a bold word"));
        QCOMPARE(text->getStyle(), QStringLiteral("s"));
        // The sequence ]]> would end a CDATA section early, so writing it unchanged would break
        // the XML or cut the text. The tags must come back literally this time, unlike those of
        // the child element above.
        text->setText(QStringLiteral("<b>x</b> ]]> y"));
        const Element::Handle back = readElement(xmlOf(*text));
        QCOMPARE(static_cast<ElementText *>(back.get())->getText(), QStringLiteral("<b>x</b> ]]> y"));
    }

    void imageSizingFollowsThePhysicalSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<int>("dotsPerMetre");
        QTest::addColumn<QSizeF>("explicitSize");
        QTest::addColumn<QSizeF>("frame");
        // 400 by 200 pixels at 10000 dots per metre are 40 by 20 mm.
        QTest::newRow("natural") << QSize(400, 200) << 10000 << QSizeF(0, 0) << QSizeF(40, 20);
        // The height follows the 2:1 ratio: 80 * 20 / 40 = 40.
        QTest::newRow("width given") << QSize(400, 200) << 10000 << QSizeF(80, 0) << QSizeF(80, 40);
        QTest::newRow("height given") << QSize(400, 200) << 10000 << QSizeF(0, 10) << QSizeF(20, 10);
        QTest::newRow("both given") << QSize(400, 200) << 10000 << QSizeF(7, 9) << QSizeF(7, 9);
        // Under a millimetre wide: no ratio, no division by zero.
        QTest::newRow("under 1 mm, height given") << QSize(5, 400) << 10000 << QSizeF(0, 10) << QSizeF(0, 10);
        // The height of 5 pixels is 0.5 mm and counts as 0, so the derived height is 0 and not 30
        // * 0.5 / 40 = 0.375.
        QTest::newRow("under 1 mm, width given") << QSize(400, 5) << 10000 << QSizeF(30, 0) << QSizeF(30, 0);
    }

    void imageSizingFollowsThePhysicalSize()
    {
        QFETCH(QSize, pixels);
        QFETCH(int, dotsPerMetre);
        QFETCH(QSizeF, explicitSize);
        QFETCH(QSizeF, frame);
        ElementImage image;
        // The explicit size is set before the image, so this also shows that a new image does not
        // overwrite the given dimensions.
        image.setSize(explicitSize);
        image.setImage(imageOf(pixels.width(), pixels.height(), dotsPerMetre));
        QCOMPARE(image.getSize(), frame);
    }

    void embeddedImagesRoundTripAndBrokenOnesAreLogged()
    {
        ElementImage image;
        image.setImage(imageOf(30, 20, 4000));
        const Element::Handle back = readElement(xmlOf(image));
        QVERIFY(back);
        QCOMPARE(static_cast<ElementImage *>(back.get())->getImage().size(), QSize(30, 20));

        testsupport::CapturedLog log;
        const Element::Handle broken = readElement(QStringLiteral("<img>not base64 at all</img>"));
        // The element itself is still created, so a damaged picture does not cost the report its
        // frame.
        QVERIFY(broken);
        QVERIFY(static_cast<ElementImage *>(broken.get())->getImage().isNull());
        QVERIFY(log.sink->contains(QStringLiteral("Could not load embedded image")));
    }

    // An image whose picture could not be read is written with its frame and attributes and
    // no data (the load named it), and reads back as the same empty frame.
    void imagesWithoutPictureAreWrittenWithoutData()
    {
        testsupport::CapturedLog log;
        const Element::Handle broken =
            readElement(QStringLiteral("<img x=\"12\" y=\"7\" width=\"30\" height=\"20\" id=\"logo\" src=\"missing.png\"/>"));
        QVERIFY(broken);
        QVERIFY(static_cast<ElementImage *>(broken.get())->getImage().isNull());
        QString out;
        QXmlStreamWriter writer(&out);
        QVERIFY(broken->save(writer));
        QVERIFY2(!out.contains(QStringLiteral("src")), qPrintable(out));
        const Element::Handle back = readElement(out);
        QVERIFY2(back, qPrintable(out));
        QVERIFY(static_cast<ElementImage *>(back.get())->getImage().isNull());
        QCOMPARE(back->getId(), QStringLiteral("logo"));
        QCOMPARE(back->getSize(), QSizeF(30, 20));
        QCOMPARE(QPointF(back->getX(), back->getY()), QPointF(12, 7));
    }

    void hugeEmbeddedImagesAreRefusedBeforeDecoding()
    {
        // A PNG that announces 20000 x 20000 pixels (1.6 GB of ARGB) in its header.
        QByteArray png = ElementImage::encodeImage(imageOf(2, 2, 4000));
        // encodeImage returns base64 text, and the header can be patched only in the raw bytes.
        png = QByteArray::fromBase64(png);
        const QByteArray size = QByteArray::fromHex("00004e2000004e20");
        // Width and height are big-endian 32-bit numbers at offset 16, after the 8-byte signature
        // and the length and type of the first chunk. 4e20 is 20000.
        png.replace(16, 8, size);
        // The header's checksum fits the new size, so only the size check can refuse it.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char(crc >> (24 - 8 * i));
        QBuffer probe(&png);
        probe.open(QIODevice::ReadOnly);
        // Proves that the patched header is still readable, so the refusal below is not caused by
        // a malformed file.
        QCOMPARE(QImageReader(&probe).size(), QSize(20000, 20000));
        testsupport::CapturedLog log;
        const Element::Handle element =
            readElement(QStringLiteral("<img>%1</img>").arg(QString::fromLatin1(png.toBase64())));
        QVERIFY(element);
        QVERIFY(static_cast<ElementImage *>(element.get())->getImage().isNull());
        QVERIFY(log.sink->contains(QStringLiteral("Could not load embedded image")));
    }

    void sourceImagesComeOnlyFromTheReportFolder()
    {
        QTemporaryDir dir;
        QVERIFY(imageOf(10, 10, 10000).save(dir.filePath(QStringLiteral("pic.png"))));
        testsupport::CapturedLog log;
        {
            // No report file being read (a project, a string): nothing is loaded.
            const Element::Handle element = readElement(QStringLiteral("<img src=\"pic.png\"/>"));
            QVERIFY(static_cast<ElementImage *>(element.get())->getImage().isNull());
        }
        // From here on a report folder is known, and the same markup that gave no picture above
        // now loads one.
        const xml::ReadContext context(dir.path());
        const Element::Handle bare = readElement(QStringLiteral("<img src=\"pic.png\"/>"));
        QCOMPARE(static_cast<ElementImage *>(bare.get())->getImage().size(), QSize(10, 10));
        // The absolute path names a file that exists inside the folder and is refused all the
        // same: a source has to be a bare file name. The others try to leave the folder or use a
        // separator.
        for (const QString &source : {dir.filePath(QStringLiteral("pic.png")), QStringLiteral("../pic.png"),
                                      QStringLiteral("sub\\pic.png"), QStringLiteral("..")}) {
            const Element::Handle refused = readElement(QStringLiteral("<img src=\"%1\"/>").arg(source));
            QVERIFY2(static_cast<ElementImage *>(refused.get())->getImage().isNull(), qPrintable(source));
        }
        QVERIFY(log.sink->contains(QStringLiteral("Could not load external image")));
    }

    void svgSizingKeepsTheRatio_data()
    {
        QTest::addColumn<QSize>("svgSize");
        QTest::addColumn<QSizeF>("explicitSize");
        QTest::addColumn<QSizeF>("frame");
        QTest::newRow("natural") << QSize(100, 40) << QSizeF(0, 0) << QSizeF(100, 40);
        // 50 * 40 / 100 = 20. The next row goes the other way, 20 * 100 / 40 = 50.
        QTest::newRow("width 50") << QSize(100, 40) << QSizeF(50, 0) << QSizeF(50, 20);
        QTest::newRow("height 20") << QSize(100, 40) << QSizeF(0, 20) << QSizeF(50, 20);
        // With a natural width of 0 there is no ratio to apply, so the height stays 0.
        QTest::newRow("size 0, width given") << QSize(0, 0) << QSizeF(50, 0) << QSizeF(50, 0);
    }

    void svgSizingKeepsTheRatio()
    {
        QFETCH(QSize, svgSize);
        QFETCH(QSizeF, explicitSize);
        QFETCH(QSizeF, frame);
        ElementSvg svg;
        svg.setSize(explicitSize);
        QVERIFY(svg.setSvgData(svgOf(svgSize.width(), svgSize.height())));
        QCOMPARE(svg.getSize(), frame);
    }

    void invalidSvgLeavesTheElementEmpty()
    {
        testsupport::CapturedLog log;
        ElementSvg svg;
        QVERIFY(!svg.setSvgData("<svg"));
        QVERIFY(svg.getSvgData().isEmpty());
        QVERIFY(log.sink->contains(QStringLiteral("Given data is not valid svg!")));
        // The same element accepts good data after a refusal, so the failure leaves no lasting
        // state.
        QVERIFY(svg.setSvgData(svgOf(10, 10)));
        const Element::Handle back = readElement(xmlOf(svg));
        QCOMPARE(static_cast<ElementSvg *>(back.get())->getSvgData(), svgOf(10, 10));
    }

    void svgThatLinksToFilesIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(imageOf(10, 10, 4000).save(path));
        const QByteArray linking = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
                                                  "<image width=\"10\" height=\"10\" xlink:href=\"%1\"/></svg>")
                                       .arg(path)
                                       .toUtf8();
        testsupport::CapturedLog log;
        ElementSvg svg;
        QVERIFY(!svg.setSvgData(linking));
        QVERIFY(svg.getSvgData().isEmpty());
        // The refused data has not reached the renderer either, so nothing of it can be painted.
        QVERIFY(!svg.getRenderer()->isValid());
        QVERIFY(log.sink->contains(QStringLiteral("SVG data that refers to other files is not shown")));
        // Pictures carried inside, and links within the picture, are fine.
        QByteArray inside = linking;
        inside.replace(path.toUtf8(), "data:image/png;base64," + ElementImage::encodeImage(imageOf(2, 2, 4000)));
        QVERIFY(svg.setSvgData(inside));
        // Works on a copy, because linking is const. The link now points to an id within the
        // picture.
        QVERIFY(svg.setSvgData(QByteArray(linking).replace(path.toUtf8(), "#a")));
    }

    void diagramElementsTakeTheDiagramsSize()
    {
        // Lives on the stack and is declared before the element that points to it, so it outlives
        // that element, which must not delete it.
        BoxDiagram diagram(120.7, 60.2);
        ElementDiagram live;
        live.setDiagram(&diagram);
        // Fractions are cut off, not rounded: 120.7 gives 120.
        QCOMPARE(live.getSize(), QSizeF(120, 60));
        QVERIFY(live.isExplicitSize());
        const Element::Handle back = readElement(xmlOf(live));
        QCOMPARE(back->getSize(), QSizeF(120, 60));
        // The XML carries the size but not the diagram, so the frame keeps its place without
        // anything to paint.
        QVERIFY(!static_cast<ElementDiagram *>(back.get())->getDiagram());

        // Unlike the one above, this diagram is handed over to the element, and the test never
        // deletes it.
        auto *owned = new BoxDiagram(30, 10);
        ElementSvgDiagram svg;
        svg.setDiagram(owned);
        QCOMPARE(owned->paintings, 1);
        // Setting the same diagram again must neither delete it nor render it anew: the count read
        // next is still 1.
        svg.setDiagram(owned);
        QCOMPARE(owned->paintings, 1);
        QVERIFY(!svg.getSvgData().isEmpty());
        const Element::Handle copy(svg.clone());
        QCOMPARE(static_cast<ElementSvgDiagram *>(copy.get())->getSvgData(), svg.getSvgData());
        // A copy takes the rendered SVG along but not the diagram, so the two elements never own
        // the same object.
        QVERIFY(!static_cast<ElementSvgDiagram *>(copy.get())->getDiagram());
    }

    void editingADiagramRendersTheChosenOne()
    {
        auto *first = new BoxDiagram(30, 10);
        auto *second = new BoxDiagram(60, 10);
        ElementSvgDiagram svg;
        svg.setDiagram(first);
        // Only the height is made explicit, to check that exchanging the diagram leaves that
        // choice alone.
        svg.setHeight(5);
        ElementSvgDiagram::setDiagramEditor([&](qel::diagram::diagrams::Diagram *current) {
            // The dialog owns what it does not hand out.
            delete current;
            return second;
        });
        svg.editDiagram();
        // The editor is shared by the whole class, and the lambda refers to locals of this test.
        // Left in place, it would use them after they are gone.
        ElementSvgDiagram::setDiagramEditor(nullptr);
        QCOMPARE(svg.getDiagram(), static_cast<qel::diagram::diagrams::Diagram *>(second));
        // The new diagram is rendered once, as part of the edit.
        QCOMPARE(second->paintings, 1);
        QVERIFY(svg.isExplicitHeight());
        QVERIFY(!svg.isExplicitWidth());
    }
};

QTEST_MAIN(TestContentElements)
#include "tst_contentelements.moc"
