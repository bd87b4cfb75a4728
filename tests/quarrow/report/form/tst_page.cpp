/*
 * Checks how report pages read and write their XML attributes, keep margins and sizes in range,
 * report changes and place the sections of a SimplePage. Many tests go through text: readPage
 * parses one element into a page, the test inspects it, and written turns it back into XML for
 * comparison. Tests with a _data slot run once per row of it. EventLog shows which events a call
 * fired and in what order, and a CapturedLog shows its warnings, so either must exist before the
 * call under test.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/form/Page.h"
#include "quarrow/report/form/SimplePage.h"

#include <QtTest>

using namespace qel::diagram::report;
using namespace reporttest;

namespace {

/// Records the "Diagram" events of one sender by name.
struct EventLog
{
    // The lambdas capture this, so a log must stay at its address while registered; the tests keep
    // it as a local variable.
    explicit EventLog(const void *sender)
    {
        for (auto id : {qel::events::diagram::PAGE_CHANGED, qel::events::diagram::PAGE_GEOMETRY_CHANGED}) {
            qel::main::EventManager::getInstance()->registerEventFunction(
                id,
                [this](qel::main::Event *event) {
                    names << qel::events::EventHandler::getInstance()->getName(event->getId());
                },
                this, sender);
        }
    }
    // Runs before names is destroyed, so no callback can append to a list that is already gone.
    ~EventLog() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    QStringList names;
};

// Moves to the root element before calling Page::load. The result is a raw pointer that callers
// put in a Page::Handle; a root that is not a page gives null.
Page *readPage(const QString &xml)
{
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    return Page::load(reader);
}

QString written(const Page &page)
{
    QString text;
    QXmlStreamWriter writer(&text);
    page.save(writer);
    return text;
}

} // namespace

class TestPage : public QObject
{
    Q_OBJECT
private slots:
    void marginsAreReadAndWrittenByTheirRules_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QList<float>>("margins");
        QTest::addColumn<QStringList>("writtenBack");
        // Rows without size attributes still write the size back, so their expected lists begin
        // with the default 210 x 297.
        const QStringList size{QStringLiteral("pagewidth=210"), QStringLiteral("pageheight=297")};
        QTest::newRow("none") << "" << QList<float>{0, 0, 0, 0} << size;
        // A single side overrides the common margin: 10 goes to four sides, then margin-left
        // replaces the left one with 5. As the sides now differ, they are written one by one.
        QTest::newRow("margin with one side") << "margin=\"10\" margin-left=\"5\"" << QList<float>{10, 10, 10, 5}
                                              << size + QStringList{"margin-top=10", "margin-right=10",
                                                                    "margin-bottom=10", "margin-left=5"};
        // Four equal sides are written in the short form, one margin attribute.
        QTest::newRow("four equal") << "margin-top=\"15\" margin-right=\"15\" margin-bottom=\"15\" margin-left=\"15\""
                                    << QList<float>{15, 15, 15, 15} << size + QStringList{"margin=15"};
        // Neither NaN nor text may reach the layout arithmetic; both count as 0, and zero margins
        // are not written.
        QTest::newRow("not numbers") << "margin=\"nan\" margin-top=\"x\"" << QList<float>{0, 0, 0, 0} << size;
        // Two margins of 200 take 400 from a width of 210. Margins that do not fit are dropped to
        // 0, not reduced until they fit.
        QTest::newRow("too large for the page") << "margin=\"200\"" << QList<float>{0, 0, 0, 0} << size;
    }

    void marginsAreReadAndWrittenByTheirRules()
    {
        QFETCH(QString, attributes);
        QFETCH(QList<float>, margins);
        QFETCH(QStringList, writtenBack);
        const Page::Handle page(readPage(QStringLiteral("<page %1/>").arg(attributes)));
        QVERIFY(page);
        QCOMPARE((QList<float>{page->getMarginTop(), page->getMarginRight(), page->getMarginBottom(),
                               page->getMarginLeft()}),
                 margins);
        QCOMPARE(attributeList(written(*page)), writtenBack);
        // Setting values while reading must not leave the page marked as changed.
        QVERIFY(!page->isModified());
    }

    void backgroundColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("hex") << "#ff0000" << "#ff0000";
        // Colour names are accepted but written in hex form, so the text read and the text written
        // can differ.
        QTest::newRow("name") << "red" << "#ff0000";
        // The attribute lookup gives empty text for a missing bgcolor, which is what this row
        // compares with.
        QTest::newRow("invalid") << "nonsense" << "";
    }

    void backgroundColours()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const Page::Handle page(readPage(QStringLiteral("<page bgcolor=\"%1\"/>").arg(text)));
        // The fetched variable written hides the function of that name, hence the leading colons.
        QCOMPARE(attributesOf(::written(*page)).value(QLatin1String("bgcolor")).toString(), written);
    }

    void pageSizesAreClamped_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("default") << "" << QSizeF(210, 297);
        // Zero and negative lengths are raised to the lower limit of 1.
        QTest::newRow("zero") << "pagewidth=\"0\" pageheight=\"-5\"" << QSizeF(1, 1);
        // Both lengths are cut to the upper limit of 10000, each side by itself.
        QTest::newRow("huge") << "pagewidth=\"1e30\" pageheight=\"20000\"" << QSizeF(10000, 10000);
        // Infinity becomes the lower limit 1, not the upper one; the height is absent and keeps
        // its default.
        QTest::newRow("not finite") << "pagewidth=\"inf\"" << QSizeF(1, 297);
    }

    void pageSizesAreClamped()
    {
        QFETCH(QString, attributes);
        QFETCH(QSizeF, size);
        const Page::Handle page(readPage(QStringLiteral("<page %1/>").arg(attributes)));
        QCOMPARE(page->getPageSize(), size);
    }

    void setMarginAndSizeFireAndKeepMargins()
    {
        Page page(210, 297);
        EventLog log(&page);
        testsupport::CapturedLog captured;
        // The two margins of 200 add up to 400, more than either side of the page. The call logs
        // this and the content rectangle stays the whole page.
        page.setMargin(200, 0, 200, 0);
        QVERIFY(captured.sink->contains(QStringLiteral("Page::setMargin  margin is greater than page size!")));
        QCOMPARE(page.getContentRect(), QRectF(0, 0, 210, 297));
        page.setMargin(10);
        // Drops the events of the setMargin calls, so the list shows just what setPageSize fires.
        log.names.clear();
        // Setting the size the page already has must stay silent.
        page.setPageSize(210, 297);
        QVERIFY(log.names.isEmpty());
        page.setPageSize(297, 210);
        // The general event comes first, the geometry event second; the comparison depends on that
        // order.
        QCOMPARE(log.names, QStringList({"PAGE_CHANGED", "PAGE_GEOMETRY_CHANGED"}));
        // The margin of 10 survives the new size: 297 - 20 = 277 and 210 - 20 = 190.
        QCOMPARE(page.getContentRect(), QRectF(10, 10, 277, 190));
    }

    void addedElementsTakeTheContentWidth()
    {
        Page page(210, 297);
        page.setMargin(20);
        Element::Handle element(ElementDrawing::createRectangle());
        // Must be set before adding, because addElement works out the width from it.
        element->setX(30);
        page.addElement(element.get());
        // The content is 210 - 2 * 20 = 170 wide; starting at 30, the element gets the remaining
        // 140.
        QCOMPARE(element->getWidth(), 140.0f);
        testsupport::CapturedLog log;
        // The second add of the same element is logged and leaves the list as it was.
        page.addElement(element.get());
        QVERIFY(log.sink->contains(QStringLiteral("Duplicate element detected")));
        QCOMPARE(page.getElements().size(), size_t(1));
    }

    void readingSkipsUnknownAndDeepTagsAndKeepsOrder()
    {
        testsupport::CapturedLog log;
        // The section is too deep here and is skipped together with its text child, so two
        // elements remain.
        const Page::Handle page(readPage(QStringLiteral("<page><rect id=\"2\"/><section><text>x</text></section>"
                                                        "<ellipse id=\"1\"/><script>var a;</script></page>")));
        QVERIFY(page);
        QStringList ids;
        for (const auto &element : page->getElements())
            ids << element->getId();
        // Ids 2 and 1 show that elements keep the order of the file and are not sorted.
        QCOMPARE(ids, QStringList({"2", "1"}));
        QCOMPARE(page->getScripts().size(), size_t(1));
        QVERIFY(log.sink->contains(QStringLiteral("wrong stack size, section-Tag must be on level 1")));
        QVERIFY(!log.sink->contains(QStringLiteral("section"), qel::log::Error));
        // The same order again when written.
        const QString xml = written(*page);
        QVERIFY(xml.indexOf(QLatin1String("id=\"2\"")) < xml.indexOf(QLatin1String("id=\"1\"")));
        // Scripts are written ahead of the elements, although this one was read last.
        QVERIFY(xml.indexOf(QLatin1String("<script")) < xml.indexOf(QLatin1String("<rect")));
        QVERIFY(!readPage(QStringLiteral("<other><rect/></other>")));
    }

    void simplePageLaysOutItsSections()
    {
        SimplePage page(210, 297);
        QCOMPARE(page.getContentGroup()->getPosition(), QPointF(20, 20));
        // With 20 at each edge, 210 - 40 = 170 and 297 - 40 = 257.
        QCOMPARE(page.getContentGroup()->getSize(), QSizeF(170, 257));
        ElementGroup *footer = page.getFooterGroup();
        QCOMPARE(footer->getPosition(), QPointF(20, 277));
        // The first argument picks the paper size, the second the orientation.
        page.setSize(1, 1);
        QCOMPARE(page.getPageSize(), QSizeF(297, 210));
        // The width loses 40 again (297 - 40 = 257), while setSize takes 80 off the height (210 -
        // 80 = 130).
        QCOMPARE(page.getContentGroup()->getSize(), QSizeF(257, 130));
        // The footer moves with the lower edge: 210 - 20 = 190.
        QCOMPARE(footer->getPosition(), QPointF(20, 190));
        QCOMPARE(footer->getSize(), QSizeF(257, 20));
        testsupport::CapturedLog log;
        // An unknown paper size is logged and the previous size stays in force.
        page.setSize(2, 0);
        QVERIFY(log.sink->contains(QStringLiteral("Unknown pagesize specified!")));
        QCOMPARE(page.getPageSize(), QSizeF(297, 210));
        page.setSize(0, 0);
        QCOMPARE(page.getPageSize(), QSizeF(148.5, 210));
    }

    void simplePageWidensRightAlignedMembers()
    {
        SimplePage page(210, 297);
        ElementGroup *header = page.getHeaderGroup();
        Element::Handle left(ElementDrawing::createRectangle());
        left->setPosition(20, 0);
        left->setSize(50, 10);
        Element::Handle right(ElementDrawing::createRectangle());
        // Ends at 150 + 40 = 190, which is 20 short of the page width of 210; the left rectangle
        // ends at 70.
        right->setPosition(150, 0);
        right->setSize(40, 10);
        header->addElement(left);
        header->addElement(right);
        page.setSize(1, 1);
        // The page became 297 - 210 = 87 wider, and the right-aligned member takes up all of it:
        // 40 + 87 = 127. The left one keeps its 50.
        QCOMPARE(right->getWidth(), 127.0f);
        QCOMPARE(left->getWidth(), 50.0f);

        // A copy finds its sections by id.
        const Page::Handle copy(page.clone());
        // The cast fails if clone gives a plain Page, so this proves that the copy keeps its
        // class.
        auto *simple = dynamic_cast<SimplePage *>(copy.get());
        QVERIFY(simple);
        QVERIFY(simple->getContentGroup());
        // The copy must refer to its own section; sharing the pointer would make layout changes in
        // the copy move the original.
        QVERIFY(simple->getContentGroup() != page.getContentGroup());
        QCOMPARE(written(*copy), written(page));
    }
};

QTEST_MAIN(TestPage)
#include "tst_page.moc"
