/*
 * Tests how element groups derive their frame from their children, pass moves down to nested
 * children, keep the link between group and child consistent from both sides, and read and write
 * their XML. The element trees are built either in code, from rectangles with explicit geometry,
 * or from XML text through readElement(). Where a problem is expected to be reported, a captured
 * log is checked, and that log has to exist before the call that writes to it.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QtTest>

using namespace qel::diagram::report;
using namespace reporttest;

namespace {

// Sizes above 0 given here count as explicit sizes, which decides whether a group's setSize() may
// stretch the child.
Element::Handle rect(float x, float y, float width, float height, const QString &id = QString())
{
    Element::Handle element(ElementDrawing::createRectangle());
    element->setPosition(x, y);
    element->setSize(width, height);
    element->setId(id);
    return element;
}

// The cast is unchecked, so the element must really be a group. The pointer is valid no longer
// than the element itself.
ElementGroup *asGroup(const Element::Handle &element)
{
    return static_cast<ElementGroup *>(element.get());
}

} // namespace

class TestElementGroup : public QObject
{
    Q_OBJECT
private slots:
    void frameIsTheChildrensBoundingBox()
    {
        // The children span x from 10 to 30 and y from 5 to 15, so the frame starts at (10, 5) and
        // measures 20 x 10.
        ElementGroup group;
        group.addElement(rect(10, 5, 5, 10));
        group.addElement(rect(20, 8, 10, 2));
        QCOMPARE(group.getPosition(), QPointF(10, 5));
        QCOMPARE(group.getSize(), QSizeF(20, 10));
        // Right and bottom edges start at 0.
        ElementGroup negative;
        // The child ends at -6, but the right edge stays at 0, so the width is 0 - (-10) = 10 and
        // not 4.
        negative.addElement(rect(-10, -10, 4, 4));
        QCOMPARE(negative.getSize(), QSizeF(10, 10));
    }

    void movingMovesNestedChildren()
    {
        Element::Handle inner(new ElementGroup(QStringLiteral("inner")));
        const Element::Handle deep = rect(1, 1, 2, 2, QStringLiteral("deep"));
        asGroup(inner)->addElement(deep);
        ElementGroup outer;
        outer.addElement(inner);
        outer.addElement(rect(10, 0, 1, 1));
        // The outer frame starts at x = min(1, 10) = 1, so this sets 6 and shifts both nested
        // levels by 5.
        outer.setX(outer.getX() + 5);
        QCOMPARE(deep->getX(), 6.0f);
        QCOMPARE(inner->getX(), 6.0f);
        // The frame is at (6, 0) by now, so the shift is (-6, +10) and takes the deep child from
        // (6, 1) to (0, 11).
        outer.setPosition(0, 10);
        QCOMPARE(deep->getPosition(), QPointF(0, 11));
        QCOMPARE(outer.findElement(QStringLiteral("deep")), deep);
        QVERIFY(!outer.findElement(QStringLiteral("none")));
    }

    void membershipStaysConsistent()
    {
        const Element::Handle child = rect(0, 0, 1, 1);
        ElementGroup first, second;
        first.addElement(child);
        testsupport::CapturedLog log;
        first.addElement(child);
        QVERIFY(log.sink->contains(QStringLiteral("Duplicate element detected")));
        // Changing the group from the child's side has to update the lists of both groups as well
        // as the child's own pointer.
        child->setGroup(&second);
        QVERIFY(!first.hasElement(child));
        QVERIFY(second.hasElement(child));
        QCOMPARE(child->getGroup(), &second);
        {
            // The child outlives this group, so destroying the group must clear the child's
            // pointer, which would otherwise dangle.
            ElementGroup temporary;
            temporary.addElement(child);
        }
        QVERIFY(!child->getGroup());
    }

    void setSizeOnlyStretchesChildrenWithOneExplicitSide()
    {
        ElementGroup group;
        group.addElement(rect(0, 0, 10, 10));
        // Both sides of the child are explicit, so nothing is stretched, and the group's size,
        // which follows its children, stays 10 x 10.
        group.setSize(30, 30);
        QCOMPARE(group.getSize(), QSizeF(10, 10));
    }

    void readingKeepsOrderIdAndSkipsDeepTags()
    {
        testsupport::CapturedLog log;
        // The name attribute has no effect on a group. The ids run from b to a to tell document
        // order from sorted order, and the text inside the unknown tag sits one level too deep,
        // which causes the log message.
        const Element::Handle element = readElement(QStringLiteral(
            "<group id=\"g\" x=\"99\" name=\"n\"><rect id=\"b\" x=\"5\"/><rect id=\"a\" x=\"1\"/>"
            "<unknown><text/></unknown></group>"));
        QVERIFY(element);
        QCOMPARE(element->getId(), QStringLiteral("g"));
        QCOMPARE(element->getName(), QStringLiteral("Group"));
        QVERIFY(!element->isModified());
        QStringList ids;
        for (const Element::Handle &child : asGroup(element)->getElements())
            ids << child->getId();
        QCOMPARE(ids, QStringList({"b", "a"}));
        QVERIFY(log.sink->contains(QStringLiteral("Wrong stack size, tag must be on level 1")));
        // Written in the same order, with the id only.
        const QString xml = xmlOf(*element);
        QVERIFY(xml.startsWith(QLatin1String("<group id=\"g\"><rect")));
        QVERIFY(xml.indexOf(QLatin1String("id=\"b\"")) < xml.indexOf(QLatin1String("id=\"a\"")));
        // An empty group is not written, nor one of empty groups (a form reads back to what
        // it wrote).
        QCOMPARE(xmlOf(ElementGroup()), QString());
        // Only the innermost group has no children at all, so emptiness has to be passed up
        // through two levels.
        const Element::Handle nested = readElement(QStringLiteral("<group><group><group/></group></group>"));
        QVERIFY(nested);
        QCOMPARE(xmlOf(*nested), QString());
    }

    void wrongClosingTagFailsTheGroup()
    {
        // The group is still open when x is closed, so the XML is not well formed and no element
        // may come back.
        QVERIFY(!readElement(QStringLiteral("<x><group><rect/></x></group>")));
    }

    void nestingIsCappedWithoutRecursingDeeply()
    {
        QString deep;
        const int depth = xml::MaxGroupDepth + 10;
        for (int i = 0; i < depth; ++i)
            deep += QStringLiteral("<group>");
        deep += QStringLiteral("<rect/>");
        for (int i = 0; i < depth; ++i)
            deep += QStringLiteral("</group>");
        testsupport::CapturedLog log;
        // Only the log is checked here; whether an element comes back for input beyond the cap is
        // left open.
        const Element::Handle element = readElement(deep);
        QVERIFY(log.sink->contains(QStringLiteral("Groups nested deeper than")));
        // Within the cap everything is read.
        QString fine;
        for (int i = 0; i < 10; ++i)
            fine += QStringLiteral("<group>");
        fine += QStringLiteral("<rect id=\"r\"/>");
        for (int i = 0; i < 10; ++i)
            fine += QStringLiteral("</group>");
        const Element::Handle ok = readElement(fine);
        QVERIFY(ok);
        QVERIFY(asGroup(ok)->findElement(QStringLiteral("r")));
        Q_UNUSED(element);
    }
};

QTEST_MAIN(TestElementGroup)
#include "tst_elementgroup.moc"
