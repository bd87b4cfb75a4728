/*
 * Checks how collision groups are written to XML and read back, mostly with hand-made documents.
 * The helpers document and group build the text, read parses it against a small model tree, and
 * write turns a result map into text again. Input that is damaged only in part still gives a map,
 * with the problem reported in the log, while a wrong root element or broken XML gives none. The
 * maps are keyed by pointers to the tree's models and their groups point into the meshes, so each
 * test creates its Tree before the map and thereby destroys it later.
 */
#include "kestovar/ModelTree.h"
#include "CapturedLog.h"

#include "kestovar/io/XMLCollisionTools.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>

using namespace collisiontest;
using qel::collision::XMLCollisionTools;

namespace {

using Tree = ModelTree;

QString write(const CollisionGroupsMap &map)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    XMLCollisionTools::writeCollisionGroups(&writer, &map);
    writer.writeEndDocument();
    return text;
}

/// Reads the document's first element as "allcollisiongroups".
std::unique_ptr<CollisionGroupsMap, void (*)(CollisionGroupsMap *)> read(const QString &text, const ElementHandle &root)
{
    // The reader has to stand on a start element before readCollisionGroups is called, so the XML
    // declaration is skipped first. On text without any element the loop ends at the end of the
    // input.
    QXmlStreamReader reader(text);
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    // The map is released through deleteCollisionGroups and not by a plain delete. A null result
    // needs no care, since unique_ptr does not call its deleter then.
    return {XMLCollisionTools::readCollisionGroups(&reader, root.get()), &XMLCollisionTools::deleteCollisionGroups};
}

CollisionGroup *firstGroup(CollisionGroups *groups, size_t t)
{
    // The step must hold at least one group, as front() on an empty list is undefined.
    return groups->getCollisionGroupTimeT(t)->front();
}

/// A one-model document around the given "collisions" and "overlaycolors" content.
QString document(const QString &overlay, const QString &collisions, const QString &reference = QStringLiteral("lower"))
{
    // Passing all three strings in one arg call fills the markers in a single pass, so a percent
    // sign inside the inserted content is not taken for a marker.
    return QStringLiteral("<allcollisiongroups count=\"1\"><collisiongroups referencename=\"%1\" groupnamecounter=\"4\">"
                          "%2%3</collisiongroups></allcollisiongroups>")
        .arg(reference, overlay, collisions);
}

// Builds one group element for the model "lower". The face count is always written as 1, whatever
// the faces argument holds, so tests with several faces also show that this number does not limit
// what is read. The extra content goes in front of the faces element.
QString group(long id, const QString &faces, const QString &extra = QString())
{
    // The first arg call fills both places of %1, the id and the name; the second one then fills
    // %2 with the faces and %3 with the extra content.
    return QStringLiteral("<collisiongroup id=\"%1\" name=\"g%1\" color=\"#00ff00\" faceadjacencyenabled=\"0\" "
                          "rightaligned=\"0\" referencename=\"lower\">%3<faces count=\"1\" modelCount=\"4\">%2</faces>"
                          "</collisiongroup>")
        .arg(id)
        .arg(faces, extra);
}

} // namespace

class TestCollisionGroupsXml : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip()
    {
        Tree tree;
        Results results({tree.lower, tree.upper});
        CollisionGroups *lower = results.of(tree.lower);
        CMeshO &m = meshOf(tree.lower);
        // Faces are added between a start and a finish call, one pair for each step.
        lower->startNewCollisionForTimeT();
        lower->addNewCollisonFace(&m.face[0]);
        lower->finishNewCollisionForTimeT();
        lower->startNewCollisionForTimeT();
        // Face 0 collides in both steps, which makes the group of step 0 the precursor of this
        // one; the check of getPreCursors below relies on it.
        lower->addNewCollisonFace(&m.face[0]);
        lower->addNewCollisonFace(&m.face[1]);
        lower->finishNewCollisionForTimeT();
        CollisionGroup *g = firstGroup(lower, 1);
        // Name and comment hold characters with a meaning in XML: angle brackets, an ampersand,
        // quotes, and the sequence that would close a CDATA section.
        g->setName(QStringLiteral("cusp <1> & \"2\""));
        g->setCollisionComment(QStringLiteral("]]> inside a comment"));
        // 0.125 is an exact binary fraction, so the comparison after reading does not depend on
        // rounding.
        g->setDistance(&m.vert[2], 0.125);
        g->setRightAligned(true);
        // Called only for its effect: the normal is computed now, so the document contains one and
        // the group read back has it from the start.
        g->getNormal();
        lower->setUseOverlayColor(true);
        lower->setOverlayColorTimeT(1, QColor(1, 2, 3));

        const QString text = write(results.map);
        auto map = read(text, tree.root);
        QVERIFY(map);
        // The upper model has no steps and still gets its entry in the document.
        QCOMPARE(int(map->size()), 2);
        CollisionGroups *back = map->at(tree.lower.get());
        QCOMPARE(back->getCollisionTimes(), size_t(2));
        QCOMPARE(back->getGroupNameCounter(), lower->getGroupNameCounter());
        QVERIFY(back->overlayColorEnabled());
        QCOMPARE(back->getOverlayColorTimeT(1), QColor(1, 2, 3));
        CollisionGroup *b = firstGroup(back, 1);
        QCOMPARE(b->getName(), g->getName());
        QCOMPARE(b->getID(), g->getID());
        QCOMPARE(b->getColor().rgba(), g->getColor().rgba());
        QCOMPARE(b->getCollisionComment(), g->getCollisionComment());
        QVERIFY(b->isRightAligned());
        QCOMPARE(indicesOf(m, b->getFaces()), (std::set<size_t>{0, 1}));
        QCOMPARE(b->getDistanceField()->at(&m.vert[2]), 0.125);
        QVERIFY(b->isNormalComputed());
        // The precursor must be the group that was read, not the one in the original results, so
        // it is looked up in the new map.
        QCOMPARE(b->getPreCursors(), CollisionGroup::PreCursorSet{firstGroup(back, 0)});
        // Written again, the document is the same.
        QCOMPARE(write(*map), text);
    }

    void defaultIdAndSinglePrecisionNormal()
    {
        Tree tree;
        // The group is written with the id -1, and the test expects it to come back with the id 0.
        const QString text = document(QString(), QStringLiteral("<collisions count=\"1\"><collision count=\"1\" t=\"0\">%1"
                                                                "</collision></collisions>")
                                                     .arg(group(-1, QStringLiteral("<face idx=\"1\"/>"),
                                                                QStringLiteral("<normal inverted=\"0\" x=\"0.1\" y=\"0\" "
                                                                               "z=\"0\" h=\"0\"/>"))));
        auto map = read(text, tree.root);
        CollisionGroup *g = firstGroup(map->at(tree.lower.get()), 0);
        QCOMPARE(g->getID(), 0L);
        QVERIFY(g->isNormalComputed());
        // The normal passes through single precision: 0.1 as a float is about 0.1000000015 when
        // widened to double, so a comparison with 0.1 itself would fail.
        QCOMPARE(g->getNormal()[0], double(0.1f));
    }

    void facesAndDistancesInAnyOrder()
    {
        // Written lists come in index order, but a file may hold them in any: out of order,
        // twice (the first distance is kept), inside an element this version does not know.
        Tree tree;
        CMeshO &m = meshOf(tree.lower);
        const QString text =
            document(QString(), QStringLiteral("<collisions count=\"1\"><collision count=\"1\" t=\"0\">%1</collision>"
                                               "</collisions>")
                                    .arg(group(1, QStringLiteral("<face idx=\"3\"/><face idx=\"0\"/><face idx=\"3\"/>"
                                                                 "<future><face idx=\"2\"/></future>"),
                                               QStringLiteral("<distancefield count=\"3\" modelCount=\"4\">"
                                                              "<vertex idx=\"2\" distance=\"0.5\"/>"
                                                              "<vertex idx=\"1\" distance=\"1e-3\"/>"
                                                              "<vertex idx=\"2\" distance=\"0.75\"/></distancefield>"))));
        auto map = read(text, tree.root);
        QVERIFY(map);
        CollisionGroup *g = firstGroup(map->at(tree.lower.get()), 0);
        // Face 2 appears only inside the unknown element and is still taken; face 3 is listed
        // twice and counts once.
        QCOMPARE(indicesOf(m, g->getFaces()), (std::set<size_t>{0, 2, 3}));
        // Three vertex elements leave two entries: vertex 2 comes first with 0.5, and the later
        // 0.75 does not replace it. The keys point into the mesh of this tree, the same one the
        // reader worked on.
        const qel::collision::DistanceField expected{{&m.vert[1], 1e-3}, {&m.vert[2], 0.5}};
        QCOMPARE(*g->getDistanceField(), expected);
    }

    void brokenDocuments_data()
    {
        QTest::addColumn<QString>("text");
        // False where no map at all is expected. True means that the reader goes on past the
        // damage and still returns a map.
        QTest::addColumn<bool>("mapRead");
        // Compared literally with the log, spelling included, so rewording a message in the reader
        // means changing it here too. An empty text checks nothing in the log.
        QTest::addColumn<QString>("message");
        const QString oneStep = QStringLiteral("<collisions count=\"1\"><collision count=\"1\" t=\"0\">%1</collision>"
                                               "</collisions>");
        QTest::newRow("not the element") << QStringLiteral("<other/>") << false
                                         << QStringLiteral("Current position is not an allcollisiongroups.");
        // The first 200 characters end inside the start tag of the group, so the XML stops in the
        // middle of an element.
        QTest::newRow("truncated") << document(QString(), oneStep.arg(group(1, QStringLiteral("<face idx=\"1\"/>")))).left(200)
                                   << false << QStringLiteral("If you read this, there must be an error!");
        QTest::newRow("not well formed") << QStringLiteral("<allcollisiongroups><collisiongroups></allcollisiongroups>")
                                         << false << QStringLiteral("If you read this, there must be an error!");
        // The models have 4 faces, so 3 is the last valid index and 4 the first one that is too
        // large. The -1 covers the other end.
        QTest::newRow("face index at model size")
            << document(QString(), oneStep.arg(group(1, QStringLiteral("<face idx=\"4\"/><face idx=\"-1\"/>")))) << true
            << QStringLiteral("Index 4 exceeds size of 4");
        // The replacement changes every place where the name occurs, in the model's element as
        // well as in the group's.
        QTest::newRow("unknown model") << document(QString(), oneStep.arg(group(1, QString())).replace(
                                                                  QStringLiteral("referencename=\"lower\""),
                                                                  QStringLiteral("referencename=\"nobody\"")))
                                       << true << QStringLiteral("Element with name nobody is not part of tree");
        // The name is found in the tree this time, but the element is no model. The map must still
        // be returned.
        QTest::newRow("not a model") << document(QString(), oneStep.arg(group(1, QString())).replace(
                                                                QStringLiteral("referencename=\"lower\""),
                                                                QStringLiteral("referencename=\"root\"")))
                                     << true << QString();
        // No group in the document has the id 9, so the link cannot be resolved. The misspelt
        // element name is the one the documents use.
        QTest::newRow("missing precursor")
            << document(QString(), oneStep.arg(group(1, QString(), QStringLiteral("<precurors count=\"1\"><collisiongroup "
                                                                                  "ref=\"9\"/></precurors>"))))
            << true << QStringLiteral("Precursor-CollisionGroup with ID 9 is not loaded!");
        QTest::newRow("duplicate id")
            << document(QString(), QStringLiteral("<collisions count=\"1\"><collision count=\"2\" t=\"0\">%1%2</collision>"
                                                  "</collisions>")
                                       .arg(group(1, QString()), group(1, QString())))
            << true << QStringLiteral("Dupplicate CollisionGroup-ID 1");
        // The count claims 4000000000 colours while there is a single element, so it must not be
        // relied on for reserving memory.
        QTest::newRow("overlay count too large")
            << document(QStringLiteral("<overlaycolors enabled=\"1\" count=\"4000000000\"><color t=\"0\">#00ff00</color>"
                                       "</overlaycolors>"),
                        QString())
            << true << QStringLiteral("overlay colors are more than");
        // A known element name inside an unknown one must not upset the reader.
        QTest::newRow("unknown elements nested")
            << document(QString(), oneStep.arg(group(1, QStringLiteral("<face idx=\"1\"/>"),
                                                     QStringLiteral("<future><collisiongroup ref=\"1\"/></future>"))))
            << true << QString();
    }
    void brokenDocuments()
    {
        QFETCH(QString, text);
        QFETCH(bool, mapRead);
        QFETCH(QString, message);
        // Set up before reading, so that messages logged while the document is read are caught.
        testsupport::CapturedLog log;
        Tree tree;
        auto map = read(text, tree.root);
        QCOMPARE(bool(map), mapRead);
        if (!message.isEmpty())
            QVERIFY2(log.sink->contains(message), qPrintable(message));
    }

    void overlayColoursByCount_data()
    {
        QTest::addColumn<QString>("colors");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        // Two colours for a count of 3: the whole list falls back to the default red, even step 0,
        // whose green was read.
        QTest::newRow("two of three") << QStringLiteral("<color t=\"0\">#00ff00</color><color t=\"2\">#0000ff</color>") << 3
                                      << QStringLiteral("#ff0000 #ff0000 #ff0000")
                                      << QStringLiteral("There must be 3 overlay colors defined, but I read only 2");
        // The number of elements matches the count here, so the colours are used one by one. Step
        // 0 keeps its green, step 1 has none and gets the default, and t 5 lies outside the two
        // steps.
        QTest::newRow("index beyond") << QStringLiteral("<color t=\"0\">#00ff00</color><color t=\"5\">#0000ff</color>") << 2
                                      << QStringLiteral("#00ff00 #ff0000")
                                      << QStringLiteral("Overlaycolor for time 1 is not found - inserting default");
        // Both colours are for step 0; the first one stays.
        QTest::newRow("a later colour is ignored")
            << QStringLiteral("<color t=\"0\">#00ff00</color><color t=\"0\">#0000ff</color>") << 1
            << QStringLiteral("#00ff00") << QString();
    }
    void overlayColoursByCount()
    {
        QFETCH(QString, colors);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        Tree tree;
        auto map = read(document(QStringLiteral("<overlaycolors enabled=\"0\" count=\"%1\">%2</overlaycolors>").arg(count).arg(colors),
                                 QString()),
                        tree.root);
        CollisionGroups *groups = map->at(tree.lower.get());
        // The names are joined into one text, so the number of colours is checked along with their
        // values.
        QStringList names;
        for (size_t t = 0; t < groups->getOverlayColorCount(); ++t)
            names << groups->getOverlayColorTimeT(t).name();
        QCOMPARE(names.join(QLatin1Char(' ')), expected);
        if (!message.isEmpty())
            QVERIFY(log.sink->contains(message));
    }

    void stepsByTime()
    {
        testsupport::CapturedLog log;
        Tree tree;
        // Steps for t 0 and 2 give two steps: 0 and an empty 1; the step for t 2 and the
        // second step for t 0 are not used, and a group continuing one of them does not
        // keep it as precursor.
        const QString collisions =
            QStringLiteral("<collisions count=\"3\">"
                           "<collision count=\"1\" t=\"0\">%1</collision>"
                           "<collision count=\"1\" t=\"0\">%2</collision>"
                           "<collision count=\"1\" t=\"2\">%3</collision>"
                           "</collisions>")
                .arg(group(1, QStringLiteral("<face idx=\"0\"/>")), group(5, QStringLiteral("<face idx=\"1\"/>")),
                     group(6, QStringLiteral("<face idx=\"1\"/>"),
                           QStringLiteral("<precurors count=\"2\"><collisiongroup ref=\"1\"/><collisiongroup ref=\"5\"/>"
                                          "</precurors>")));
        auto map = read(document(QString(), collisions), tree.root);
        CollisionGroups *groups = map->at(tree.lower.get());
        QCOMPARE(groups->getCollisionTimes(), size_t(2));
        // Id 1 and not 5: of the two steps for t 0 the first is used.
        QCOMPARE(firstGroup(groups, 0)->getID(), 1L);
        QVERIFY(groups->getCollisionGroupTimeT(1)->empty());
        QVERIFY(log.sink->contains(QStringLiteral("Overlaycolor for time 1 is not found - inserting none")));
        // Group 5 is in the document, but only in the second step for t 0, which is not used. The
        // reference from group 6 therefore finds nothing.
        QVERIFY(log.sink->contains(QStringLiteral("Precursor-CollisionGroup with ID 5 is not loaded!")));
        // The count says 3, but the elements have only two different times, 0 and 2.
        QVERIFY(log.sink->contains(QStringLiteral("There must be 3 groups defined, but I read only 2")));
    }

    void aModelReadTwiceIsEnteredOnce()
    {
        testsupport::CapturedLog log;
        Tree tree;
        // The counter is the only difference between the two stores, so it shows which of them
        // ended up in the map.
        const QString store = QStringLiteral("<collisiongroups referencename=\"lower\" groupnamecounter=\"%1\"/>");
        const QString text = QStringLiteral("<allcollisiongroups count=\"2\">%1%2</allcollisiongroups>")
                                 .arg(store.arg(1), store.arg(2));
        auto map = read(text, tree.root);
        QCOMPARE(int(map->size()), 1);
        // The value 1 belongs to the first store, so the second one was dropped.
        QCOMPARE(map->at(tree.lower.get())->getGroupNameCounter(), 1L);
        QVERIFY(log.sink->contains(QStringLiteral("Collision groups overwrites existing item!"), qel::log::Error));
    }

    void hiddenFlagOfTheCollisionElement()
    {
        Tree tree;
        // The child carries the model's name in its own. The test does nothing to make it visible
        // and expects the document to mark the collisions as hidden.
        ElementHandle shown(new scenetest::TestElement(QStringLiteral("Collision information for lower"),
                                                       QStringLiteral("Collision")));
        tree.lower->addChild(shown);
        Results results({tree.lower});
        CMeshO &m = meshOf(tree.lower);
        // The model gets one step with one face, so the flag is checked on a document that holds
        // real results.
        results.of(tree.lower)->startNewCollisionForTimeT();
        results.of(tree.lower)->addNewCollisonFace(&m.face[0]);
        results.of(tree.lower)->finishNewCollisionForTimeT();
        QVERIFY(write(results.map).contains(QStringLiteral("hidden=\"1\"")));
        tree.lower->clearChilds();
    }
};

QTEST_MAIN(TestCollisionGroupsXml)
#include "tst_collisiongroupsxml.moc"
