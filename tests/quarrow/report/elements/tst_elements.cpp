/*
 * Tests the XML form of the drawing elements, their change notifications, parameters and cloning,
 * and the geometry of lines and triangles. Most cases set values through the setters or read a
 * small XML text, then compare the written attributes or the getters with what is expected.
 * Several also read the written text back and write it again, which reveals values lost on the
 * way. A slot ending in _data fills the table that Qt Test feeds row by row to the slot of the
 * same name without the suffix.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementLine.h"
#include "quarrow/report/elements/ElementTriangle.h"

#include <QtTest>

using namespace qel::diagram::report;
using namespace reporttest;


class TestElements : public QObject
{
    Q_OBJECT
private slots:
    void commonAttributesAreWrittenByTheirRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("attributes");
        // The expected lists are put together from these two parts in the order of writing:
        // geometry first, then the common attributes, then those of the drawing. A change in the
        // writing order therefore breaks the rows too.
        const QStringList drawing{QStringLiteral("linewidth=0.4"), QStringLiteral("color=#000000")};
        const QStringList base{QStringLiteral("border-style=solid line"), QStringLiteral("border-color=#000000"),
                               QStringLiteral("name=Rectangle")};
        QTest::newRow("new rectangle") << "" << base + drawing;
        QTest::newRow("position, no explicit size") << "pos"
                                                    << QStringList{QStringLiteral("x=12.5"), QStringLiteral("y=3")} + base +
                                                           drawing;
        // The height of one million comes out as 1e+06, so the reader has to accept exponent
        // notation for the round trip to hold.
        QTest::newRow("explicit size") << "size"
                                       << QStringList{QStringLiteral("width=40"), QStringLiteral("height=1e+06")} + base +
                                              drawing;
        // The test also sets the right border to -1, which must be missing from the output just
        // like the bottom border that is not set.
        QTest::newRow("borders above 0 only")
            << "borders"
            << QStringList{QStringLiteral("border-top=0.25"), QStringLiteral("border-left=1")} + base + drawing;
        // Written although the rules only wrote styles above 0 and visible colours: the
        // reader's defaults (a solid black border) would come back instead.
        QTest::newRow("style none and a transparent border colour are kept")
            << "none"
            << QStringList{QStringLiteral("border-style=none"), QStringLiteral("border-color=0"),
                           QStringLiteral("name=Rectangle")} +
                   drawing;
        // 2164195328 is 0x80FF0000: alpha 0x80 = 128, red 255, green and blue 0. The background
        // goes between the border colour and the name, so base is cut to its first two entries and
        // the name is added again.
        QTest::newRow("half transparent background as ARGB number")
            << "halfbg" << base.mid(0, 2) + QStringList{QStringLiteral("bgcolor=2164195328"), QStringLiteral("name=Rectangle")} + drawing;
        QTest::newRow("hidden, id") << "hidden"
                                    << base.mid(0, 2) +
                                           QStringList{QStringLiteral("id=a\"b"), QStringLiteral("visible=false"),
                                                       QStringLiteral("name=Rectangle")} +
                                           drawing;
        // The alpha of 100 is 0x64, which gives #64102030, while the opaque red is written without
        // an alpha part.
        QTest::newRow("fill colour, half transparent line colour")
            << "fill"
            << base + QStringList{QStringLiteral("linewidth=0.4"), QStringLiteral("color=#64102030"),
                                  QStringLiteral("fillcolor=#ff0000")};
    }

    void commonAttributesAreWrittenByTheirRules()
    {
        // The setup word picks one block of setters below; the empty word of the first row matches
        // none and leaves the rectangle as created.
        QFETCH(QString, setup);
        QFETCH(QStringList, attributes);
        Element::Handle element(ElementDrawing::createRectangle());
        auto *rect = static_cast<ElementDrawing *>(element.get());
        if (setup == QLatin1String("pos"))
            element->setPosition(12.5f, 3.0f);
        if (setup == QLatin1String("size"))
            element->setSize(40.0f, 1.0e6f);
        if (setup == QLatin1String("borders")) {
            element->setBorderTop(0.25f);
            element->setBorderRight(-1.0f);
            element->setBorderLeft(1.0f);
        }
        if (setup == QLatin1String("none")) {
            element->setBorderStyle(Qt::NoPen);
            element->setBorderColor(QColor(Qt::transparent));
        }
        if (setup == QLatin1String("halfbg"))
            element->setBackgroundColor(QColor(255, 0, 0, 128));
        if (setup == QLatin1String("hidden")) {
            element->setVisible(false);
            element->setId(QStringLiteral("a\"b"));
        }
        if (setup == QLatin1String("fill")) {
            rect->setFillColor(QColor(Qt::red));
            rect->setLineColor(QColor(0x10, 0x20, 0x30, 100));
        }
        const QString xml = xmlOf(*element);
        // The lists are compared entry by entry, so order counts as well as content.
        QCOMPARE(attributeList(xml), attributes);
        // And it reads back to the same text.
        const Element::Handle back = readElement(xml);
        QVERIFY(back);
        // Comparing the texts instead of single getters covers whatever is written, including
        // defaults that the reader fills in.
        QCOMPARE(xmlOf(*back), xml);
    }

    void colourTextsFollowTheColourRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The expected colours are in ARGB form, so a wrong alpha shows up too. The last two rows
        // expect the opaque black that a new element has as its border colour, because a text that
        // is no colour leaves the old value in place.
        QTest::newRow("hex") << "#00ff00" << "#ff00ff00";
        QTest::newRow("name") << "red" << "#ffff0000";
        QTest::newRow("ARGB number") << "2164195328" << "#80ff0000";
        QTest::newRow("neither keeps the colour") << "no colour" << "#ff000000";
        QTest::newRow("negative number is no colour") << "-5" << "#ff000000";
    }

    void colourTextsFollowTheColourRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The text is escaped since it lands inside a quoted attribute, where a quote or an
        // ampersand would break the XML.
        const Element::Handle element =
            readElement(QStringLiteral("<rect border-color=\"%1\"/>").arg(text.toHtmlEscaped()));
        QVERIFY(element);
        QCOMPARE(element->getBorderColor().name(QColor::HexArgb), expected);
    }

    void visibleOnlyForTheExactWordFalse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        // The comparison is case-sensitive, and any other text, even 0, leaves the element
        // visible.
        QTest::newRow("false") << "false" << false;
        QTest::newRow("False") << "False" << true;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("0") << "0" << true;
    }

    void visibleOnlyForTheExactWordFalse()
    {
        QFETCH(QString, text);
        QFETCH(bool, visible);
        const Element::Handle element = readElement(QStringLiteral("<ellipse visible=\"%1\"/>").arg(text));
        QVERIFY(element);
        QCOMPARE(element->isVisible(), visible);
    }

    void numbersThatAreNotFiniteReadAsZero()
    {
        // 1e39 is a finite double but lies beyond the largest float, about 3.4e38, so it has to be
        // caught as well or the border would become infinite.
        const Element::Handle element =
            readElement(QStringLiteral("<rect x=\"nan\" y=\"inf\" width=\"-inf\" linewidth=\"nan\" border-top=\"1e39\"/>"));
        QVERIFY(element);
        QCOMPARE(element->getX(), 0.0f);
        QCOMPARE(element->getY(), 0.0f);
        QCOMPARE(element->getWidth(), 0.0f);
        // A width that reads as 0 must not count as explicit either, the same rule that
        // setWidth(0) follows.
        QVERIFY(!element->isExplicitWidth());
        QCOMPARE(element->getBorderTop(), 0.0f);
        // The line width is the exception to reading as zero: it keeps its default of 0.4.
        QCOMPARE(static_cast<ElementDrawing *>(element.get())->getLineWidth(), 0.4f);
        // A negative line width reads as its absolute value.
        const Element::Handle negative = readElement(QStringLiteral("<rect linewidth=\"-2\"/>"));
        QCOMPARE(static_cast<ElementDrawing *>(negative.get())->getLineWidth(), 2.0f);
    }

    void emptyElementsWithContentFailToLoad()
    {
        // These tags have no content model, so text inside them makes the whole element fail. The
        // tag is passed as the message because the loop would otherwise not tell which one was
        // accepted.
        for (const char *tag : {"rect", "ellipse", "line", "triangle", "diagram"})
            QVERIFY2(!readElement(QStringLiteral("<%1>text</%1>").arg(QLatin1String(tag))), tag);
    }

    void changesFireOnlyWhenTheValueChangesAndLoadingFiresNothing()
    {
        Element::Handle element(ElementDrawing::createRectangle());
        ChangeCounter counter(element.get());
        // Only the first call changes anything: the second repeats the 5, and Rectangle is already
        // the name of a new rectangle. That is why the count is 1 after three calls.
        element->setX(5);
        element->setX(5);
        element->setName(QStringLiteral("Rectangle"));
        QCOMPARE(counter.count, 1);
        QVERIFY(element->isModified());

        QXmlStreamReader reader(QStringLiteral("<rect x=\"3\" width=\"4\"/>"));
        // load() expects the reader to stand on the element's start tag, so the reader is moved
        // there first.
        reader.readNextStartElement();
        element->setModified(false);
        QVERIFY(element->load(reader));
        // The count is still 1 although x went from 5 to 3 and a width was set, so neither load()
        // nor the setModified() call before it notified anyone.
        QCOMPARE(counter.count, 1);
        QCOMPARE(element->getX(), 3.0f);
    }

    void widthZeroClearsTheExplicitFlag()
    {
        Element::Handle element(ElementDrawing::createEllipse());
        element->setWidth(10);
        QVERIFY(element->isExplicitWidth());
        // Zero means "no explicit width" rather than a width of nothing, so this is the way to
        // give the side back to the element.
        element->setWidth(0);
        QVERIFY(!element->isExplicitWidth());
    }

    void parametersAreBoundToTheElement()
    {
        Element::Handle element(ElementDrawing::createRectangle());
        // castString() parses the text and stores it in the parameter; the getter below proves
        // that this reaches the element itself and not a copy of its value.
        QVERIFY(element->getParameter(QStringLiteral("x"), QStringLiteral("Geometry"))->castString(QStringLiteral("7.5")));
        QCOMPARE(element->getX(), 7.5f);
        QCOMPARE(element->getParameterSetNames(),
                 QStringList({"Geometry", "Border", "Background", "Others", "View"}));
        auto *rect = static_cast<ElementDrawing *>(element.get());
        QVERIFY(element->getParameter(QStringLiteral("fill color"), QStringLiteral("View"))->castString(QStringLiteral("#0000ff")));
        QCOMPARE(rect->getFillColor(), QColor(Qt::blue));
    }

    void cloneCopiesValuesButNotGroupOrDevice()
    {
        ElementGroup::Handle group(new ElementGroup(QStringLiteral("g")));
        Element::Handle rect(ElementDrawing::createRectangle());
        rect->setId(QStringLiteral("r"));
        rect->setPosition(1.5f, 2.25f);
        rect->setSize(3.0f, 4.0f);
        rect->setBackgroundColor(QColor(1, 2, 3, 4));
        rect->setPaintDevice(&fixedDevice());
        static_cast<ElementGroup *>(group.get())->addElement(rect);
        // The handle takes over the raw pointer that clone() returns. The source has a group and a
        // paint device by now, so their absence in the copy is a real result and not just the
        // starting state.
        const Element::Handle copy(rect->clone());
        QCOMPARE(xmlOf(*copy), xmlOf(*rect));
        QVERIFY(!copy->getGroup());
        QVERIFY(!copy->getPaintDevice());

        // Hidden parameters are found in the source too.
        Element::Handle line(ElementLine::create());
        static_cast<ElementLine *>(line.get())->setP2(QPointF(10, 5));
        const Element::Handle lineCopy(line->clone());
        QCOMPARE(xmlOf(*lineCopy), xmlOf(*line));
    }

    void lineFrameFollowsItsPoints()
    {
        Element::Handle element(ElementLine::create());
        auto *line = static_cast<ElementLine *>(element.get());
        line->setP1(QPointF(10, 20));
        line->setP2(QPointF(50, 20));
        // The frame reaches 5.2 beyond the points on each side: x = 10 - 5.2 = 4.8, y = 20 - 5.2 =
        // 14.8, width = 40 + 10.4 and height = 0 + 10.4. A level line therefore still has a frame
        // with some height.
        QCOMPARE(element->getX(), 4.8f);
        QCOMPARE(element->getY(), 14.8f);
        QCOMPARE(element->getWidth(), 50.4f);
        QCOMPARE(element->getHeight(), 10.4f);
        // Resizing moves the second point, on whichever side it lies.
        element->setWidth(element->getWidth() + 5);
        QCOMPARE(line->getP2(), QPointF(55, 20));
        line->setP2(QPointF(0, 20));
        // The added 5 goes to the second point's x even though that point now lies left of the
        // first, so it moves from 0 to 5 and the two points come closer together.
        element->setWidth(element->getWidth() + 5);
        QCOMPARE(line->getP2(), QPointF(5, 20));
        QCOMPARE(line->getP1(), QPointF(10, 20));
        // Moving moves both.
        element->setPosition(element->getX() + 1, element->getY() + 2);
        QCOMPARE(line->getP1(), QPointF(11, 22));
        QCOMPARE(line->getP2(), QPointF(6, 22));
        // The frame is derived from the points, so x is not offered among the visible parameters
        // but can still be reached as a hidden one.
        QVERIFY(!element->getParameter(QStringLiteral("x"), QStringLiteral("Geometry")));
        QVERIFY(element->getHiddenParameter(QStringLiteral("x")));
    }

    void lineEndsAreWrittenOnlyAboveZero()
    {
        Element::Handle element(ElementLine::create());
        auto *line = static_cast<ElementLine *>(element.get());
        // ARROW is written as the number 1. The other end is left at its default, which is not
        // above 0, so its attribute is missing.
        line->setLineEndP1(ElementLine::ARROW);
        const QString xml = xmlOf(*element);
        QVERIFY(xml.contains(QLatin1String("lineendp1=\"1\"")));
        QVERIFY(!xml.contains(QLatin1String("lineendp2")));
        const Element::Handle back = readElement(xml);
        QCOMPARE(static_cast<ElementLine *>(back.get())->getLineEndP1(), ElementLine::ARROW);
    }

    void triangleResizeMovesTheThirdAndTheLargerCorner()
    {
        Element::Handle element(ElementTriangle::create());
        auto *triangle = static_cast<ElementTriangle *>(element.get());
        triangle->setP1(QPointF(0, 10));
        triangle->setP2(QPointF(10, 0));
        triangle->setP3(QPointF(20, 10));
        // The third corner and the lower of the other two each move down by 5: the first and third
        // go from y = 10 to 15, while the second stays at 0.
        element->setHeight(element->getHeight() + 5);
        QCOMPARE(triangle->getP1(), QPointF(0, 15));
        QCOMPARE(triangle->getP2(), QPointF(10, 0));
        QCOMPARE(triangle->getP3(), QPointF(20, 15));
        // The frame reaches 0.2 beyond the corners on each side, so x = 0 - 0.2 and the width is
        // 20 + 0.4.
        QCOMPARE(element->getX(), -0.2f);
        QCOMPARE(element->getWidth(), 20.4f);
        const Element::Handle back = readElement(xmlOf(*element));
        QCOMPARE(xmlOf(*back), xmlOf(*element));
    }
};

QTEST_MAIN(TestElements)
#include "tst_elements.moc"
