/*
 * Writes collision groups of two models to XML, changes the text with one replacement, and
 * compares two ways of reading it: directly, and through the copy that take() returns once it has
 * moved the face and vertex items into its own lists. The copy is complete only while a Use object
 * for those lists is alive. Both results are written out again and compared as bytes, along with
 * the logged messages. For text outside the accepted form, take() has to return nothing and keep
 * no list.
 */
#include "kestovar/ModelTree.h"
#include "CapturedLog.h"

#include "kestovar/io/PreReadLists.h"
#include "kestovar/io/XMLCollisionTools.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>

using namespace collisiontest;
using qel::collision::XMLCollisionTools;
using qel::collision::xml::PreReadLists;

namespace {

using Tree = ModelTree;

/// The map as this program writes it: UTF-8 bytes with the declaration.
QByteArray written(const CollisionGroupsMap &map)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array is complete once writeEndDocument has
    // run. The edits below rely on elements following each other with no white space between them.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();
    XMLCollisionTools::writeCollisionGroups(&writer, &map);
    writer.writeEndDocument();
    return bytes;
}

/// What reading the document gives, written again (empty when it does not read), with the
/// messages logged on the way.
struct Reading
{
    QByteArray again;
    QStringList log;
};

// The capture is set up before the parser so that it sees every message of the reading. The parser
// is moved on to the root element first, because readCollisionGroups is called with the reader
// standing on a start tag. A document that breaks before that point ends the loop through atEnd().
Reading read(const QByteArray &document, const ElementHandle &root)
{
    testsupport::CapturedLog captured;
    QXmlStreamReader reader(document);
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    Reading reading;
    // The caller owns the returned map and gives it back through deleteCollisionGroups. A null
    // result leaves again empty, which the tests take as "did not read".
    if (CollisionGroupsMap *map = XMLCollisionTools::readCollisionGroups(&reader, root.get())) {
        reading.again = written(*map);
        XMLCollisionTools::deleteCollisionGroups(map);
    }
    for (const qel::log::LogRecord &record : captured.sink->records())
        reading.log << record.message;
    return reading;
}

/// An edit of a document, "from|to", with ` for the double quote.
QByteArray edit(const char *text)
{
    return QByteArray(text).replace('`', '"');
}

/// The document with the first "from" of the edit replaced by its "to"; empty when the
/// document does not hold "from".
QByteArray edited(QByteArray document, const QByteArray &change)
{
    // Neither side of an edit can hold a "|" itself. With nothing after the bar, as in
    // "</faces>|", the second part is empty and the edit deletes the text.
    const QList<QByteArray> parts = change.split('|');
    // Only the first match is replaced, so where a text occurs in several groups the others keep
    // the writer's form.
    const int at = document.indexOf(parts[0]);
    return at < 0 ? QByteArray() : document.replace(at, parts[0].size(), parts.value(1));
}

/// Faces and distances in two steps of both models.
struct Contacts
{
    // The edits are cut to fit this content: the lower model gets faces 0 and 1 in its first step
    // and 0 and 2 in its second, the upper model gets face 1 in a single step. A change here can
    // leave an edit without its "from" text.
    explicit Contacts(const Tree &tree) : results({tree.lower, tree.upper})
    {
        CollisionGroups *lower = results.of(tree.lower);
        CMeshO &m = meshOf(tree.lower);
        for (int step = 0; step < 2; ++step) {
            lower->startNewCollisionForTimeT();
            lower->addNewCollisonFace(&m.face[0]);
            lower->addNewCollisonFace(&m.face[1 + step]);
            lower->finishNewCollisionForTimeT();
        }
        CollisionGroup *g = lower->getCollisionGroupTimeT(1)->front();
        // The vertices are set in the order 2, 0, 1. The values differ in how they print: 0.125 is
        // exact in binary and appears as such in the edits, the second is small and negative with
        // many digits, and a third has no finite decimal form.
        g->setDistance(&m.vert[2], 0.125);
        g->setDistance(&m.vert[0], -2.14637920432598403e-05);
        g->setDistance(&m.vert[1], 1.0 / 3.0);
        CollisionGroups *upper = results.of(tree.upper);
        upper->startNewCollisionForTimeT();
        upper->addNewCollisonFace(&meshOf(tree.upper).face[1]);
        upper->finishNewCollisionForTimeT();
    }
    Results results;
};

} // namespace

// QtTest runs each slot once per row of the function with the same name and "_data"; a row here is
// one edit of the same written document.
class TestPreReadLists : public QObject
{
    Q_OBJECT
private slots:
    // Documents in the writer's form: the taken document, read with its lists, gives what
    // the document itself gives (groups and messages), and its items are gone.
    void readsAsTheDocumentItself_data()
    {
        QTest::addColumn<QByteArray>("edit"); // "from|to", applied to the written document
        QTest::newRow("as written") << QByteArray();
        // The pair 0, 2 is the lower model's second step. The edit leaves its count at 2 while
        // three items follow, so order, repeats and a wrong count have to come through alike.
        QTest::newRow("items out of order and twice")
            << edit("<face idx=`0`/><face idx=`2`/>|<face idx=`2`/><face idx=`0`/><face idx=`2`/>");
        // Whatever the reader does or logs about index 99, it has to do the same when the index
        // comes from a list.
        QTest::newRow("index outside the model")
            << edit("<face idx=`1`/></faces>|<face idx=`1`/><face idx=`99`/></faces>");
        // The unknown group holds items as well, so the groups after it show whether each still
        // gets its own list.
        QTest::newRow("group of a model not in the tree, then known ones")
            << edit("referencename=`upper`><faces|referencename=`nobody`><faces");
        QTest::newRow("faces outside any group")
            << edit("<collisions count=`1`>|<faces count=`1`><face idx=`3`/></faces><collisions count=`1`>");
        QTest::newRow("empty list beside full ones")
            << edit("<faces count=`1` modelCount=`2`><face idx=`1`/></faces>|<faces count=`0`></faces>");
        // With modelCount 4 the indices run from 0 to 3, so 4 is one past the end, and three items
        // stand under a count of 2.
        QTest::newRow("vertex adjacency")
            << edit("<vertexadjacency count=`0` modelCount=`4`/>|<vertexadjacency count=`2` modelCount=`4`>"
                    "<vertex idx=`3`/><vertex idx=`0`/><vertex idx=`4`/></vertexadjacency>");
        QTest::newRow("leading zeros")
            << edit("<face idx=`1`/></faces>|<face idx=`0001`/></faces>");
        // Start tags of lists may vary in quotes and spacing. The items inside may not: single
        // quotes in an item are among the refused forms below.
        QTest::newRow("other attribute quotes and spaces in start tags")
            << edit("<faces count=`2` modelCount=`4`>|<faces  count='2'   modelCount = `4` >");
    }
    void readsAsTheDocumentItself()
    {
        // From here on the fetched variable hides the function edit(), which is why the rows
        // already hold the converted text.
        QFETCH(QByteArray, edit);
        Tree tree;
        Contacts contacts(tree);
        const QByteArray document = edit.isEmpty() ? written(contacts.results.map)
                                                   : edited(written(contacts.results.map), edit);
        // edited() gives an empty array when its "from" text is absent, so a change in the
        // writer's output fails here instead of letting a row test nothing.
        QVERIFY(!document.isEmpty());
        const Reading plain = read(document, tree.root);
        // Without this, two failed readings would compare as equal.
        QVERIFY(!plain.again.isEmpty());

        PreReadLists lists;
        const QByteArray taken = lists.take(document);
        QVERIFY(!taken.isEmpty());
        // The three steps alone write three faces lists, and the distances come on top, so 3 is a
        // lower bound.
        QVERIFY(lists.count() >= 3);
        // The space after the name matters: "<faces" and "<vertexadjacency" stay in the taken
        // document and would match without it.
        QVERIFY(!taken.contains("<face ") && !taken.contains("<vertex "));
        Reading ahead;
        {
            // The lists reach the reader through this object's lifetime, not through an argument
            // of read(). The block ends it before the last check, which needs them out of use.
            const PreReadLists::Use use(lists);
            ahead = read(taken, tree.root);
        }
        QCOMPARE(ahead.again, plain.again);
        QCOMPARE(ahead.log, plain.log);
        // Without the lists in use, the taken document has no items.
        QVERIFY(read(taken, tree.root).again != plain.again);
    }

    // Anything but the writer's plain form takes nothing: the XML reader reads it as it is.
    void takesNothingFromOtherForms_data()
    {
        // One deviating spot has to make take() refuse the whole document, even though the other
        // lists still have the accepted form.
        QTest::addColumn<QByteArray>("edit"); // "from|to" on the written document
        QTest::newRow("no declaration") << edit("<?xml version=`1.0` encoding=`UTF-8`?>|");
        // Only the declared name changes; the bytes stay as they were.
        QTest::newRow("another encoding")
            << edit("<?xml version=`1.0` encoding=`UTF-8`?>|<?xml version=`1.0` encoding=`ISO-8859-1`?>");
        // This row and the next three place text that looks like an item or a list start where XML
        // does not treat it as an element.
        QTest::newRow("document type with an entity")
            << edit("<allcollisiongroups|<!DOCTYPE a [<!ENTITY f `<face idx='1'/>`>]><allcollisiongroups");
        QTest::newRow("comment") << edit("<collisions|<!-- <face idx=`1`/> --><collisions");
        QTest::newRow("CDATA") << edit("<faces count=`2`|<comment><![CDATA[<faces>]]></comment><faces count=`2`");
        QTest::newRow("processing instruction") << edit("<collisions|<?x <faces>?><collisions");
        QTest::newRow("space between items") << edit("<face idx=`0`/><face|<face idx=`0`/> <face");
        // An XML parser turns &#48; into the digit 0, so the document itself is still valid.
        QTest::newRow("character reference in an index") << edit("<face idx=`0`/>|<face idx=`&#48;`/>");
        QTest::newRow("negative index") << edit("<face idx=`0`/>|<face idx=`-1`/>");
        // The value still fits a signed 64-bit integer, which reaches about 9.2e18, so the refusal
        // does not depend on an overflow of that type.
        QTest::newRow("index of 19 digits") << edit("<face idx=`0`/>|<face idx=`1000000000000000000`/>");
        QTest::newRow("empty index") << edit("<face idx=`0`/>|<face idx=``/>");
        QTest::newRow("single quotes in an item") << edit("<face idx=`0`/>|<face idx='0'/>");
        QTest::newRow("another attribute in an item") << edit("<face idx=`0`/>|<face idx=`0` x=`1`/>");
        QTest::newRow("an element in a list") << edit("<face idx=`0`/>|<future><face idx=`0`/></future>");
        QTest::newRow("text in a list") << edit("<face idx=`0`/>|x<face idx=`0`/>");
        QTest::newRow("distance nan") << edit("distance=`0.125`|distance=`nan`");
        // The largest double is about 1.8e308, so 1e400 has no finite value. The next row goes
        // below the smallest normal double, about 2.2e-308.
        QTest::newRow("distance beyond a double") << edit("distance=`0.125`|distance=`1e400`");
        QTest::newRow("subnormal distance") << edit("distance=`0.125`|distance=`1e-310`");
        QTest::newRow("distance with a plus") << edit("distance=`0.125`|distance=`+0.125`");
        QTest::newRow("distance ending in a point") << edit("distance=`0.125`|distance=`1.`");
        // The value equals 0.125, so only the length of the text sets this row apart.
        QTest::newRow("distance of 41 characters")
            << edit("distance=`0.125`|distance=`0.125000000000000000000000000000000000000`");
        QTest::newRow("distance without index")
            << edit("<vertex idx=`2` distance|<vertex distance");
        QTest::newRow("vertex without distance in a distance field")
            << edit("<vertex idx=`2` distance=`0.125`/>|<vertex idx=`2`/>");
        QTest::newRow("less-than in an attribute value") << edit("name=`0`|name=`<faces>`");
        // A document that brings this attribute itself could be mistaken for one whose items were
        // already taken.
        QTest::newRow("the marker attribute") << edit("<faces count=`2`|<faces qel-prereadlist=`0` count=`2`");
        QTest::newRow("unterminated start tag") << edit("<collisions count=`1`>|<collisions count=`1`");
        QTest::newRow("list without its end tag") << edit("</faces>|");
    }
    void takesNothingFromOtherForms()
    {
        QFETCH(QByteArray, edit);
        Tree tree;
        Contacts contacts(tree);
        const QByteArray document = edited(written(contacts.results.map), edit);
        QVERIFY(!document.isEmpty());
        PreReadLists lists;
        QVERIFY(lists.take(document).isEmpty());
        QCOMPARE(lists.count(), std::size_t(0));
    }

    // A cut anywhere, inside a list or a tag, takes nothing or reads as the cut document.
    void cutDocuments()
    {
        Tree tree;
        Contacts contacts(tree);
        const QByteArray document = written(contacts.results.map);
        // Starts with the empty document and stops one byte short of the whole one. Unlike in the
        // first test, both readings may fail here, as long as they fail alike and log the same.
        for (int size = 0; size < document.size(); ++size) {
            const QByteArray cut = document.left(size);
            PreReadLists lists;
            const QByteArray taken = lists.take(cut);
            if (taken.isEmpty())
                continue;
            const Reading plain = read(cut, tree.root);
            // Created after the plain reading, so that one runs without the lists, and gone at the
            // end of each round.
            const PreReadLists::Use use(lists);
            const Reading ahead = read(taken, tree.root);
            QVERIFY2(ahead.again == plain.again && ahead.log == plain.log, qPrintable(QString::number(size)));
        }
    }
};

QTEST_MAIN(TestPreReadLists)
#include "tst_prereadlists.moc"
