/*
 * Checks what a scene element writes to XML, what it takes back in, and how it treats broken or
 * foreign input. The save and load helpers stand in for a project file: one wraps the element's
 * own entries in an <element> tag, the other walks such text and offers the start tags to
 * loadFrom. Most tests set up one element, pass text through these helpers and compare getters,
 * while matrices in the round trip are compared by bytes. The data functions run before their test
 * functions and supply the rows that QFETCH reads by column name.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>
#include <cstring>

using namespace scenetest;
namespace ev = qel::events::scene;

namespace {

// Returns a bare fragment without an XML declaration. The wrapper tag is needed because saveTo
// writes several sibling entries, and a reader accepts only one root element.
QString save(SceneElement *e)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement("element");
    const bool cancel = false;
    e->saveTo(&writer, nullptr, cancel);
    writer.writeEndElement();
    return xml;
}

// Hands every start tag inside `element` to loadFrom, as the project loader does.
void load(SceneElement *e, const QString &xml)
{
    QXmlStreamReader reader(xml);
    bool abort = false;
    // loadFrom moves the same reader forward when it consumes an entry, so the loop simply goes on
    // from wherever the reader was left. Text and end tags pass by unused, as does an entry that
    // loadFrom ignores.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() != QLatin1String("element"))
            e->loadFrom(&reader, nullptr, nullptr, abort);
    }
    // QVERIFY returns from this helper only. The calling test is marked as failed but still runs
    // on to its next line.
    QVERIFY(!abort);
}

// Stricter than operator== on doubles: 0.0 and -0.0 compare equal as numbers but differ here. It
// relies on data() pointing to 16 doubles in a row.
bool bitEqual(const Matrix &a, const Matrix &b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * 16) == 0;
}

Matrix awkward(double seed)
{
    // Values whose shortest decimal form needs 17 digits, tiny and huge magnitudes.
    Matrix m = identity();
    m(0, 0) = std::cos(seed);
    m(0, 1) = -std::sin(seed);
    m(1, 0) = std::sin(seed);
    m(1, 1) = std::cos(seed);
    m(0, 3) = 1.0 / 3.0 + seed;
    // The sum is 0.30000000000000004 in double arithmetic, so a writer that shortens to 0.3 would
    // be caught by bitEqual.
    m(1, 3) = 0.1 + 0.2;
    m(2, 3) = -123456.78901234567;
    m(2, 2) = 5e-300;
    // This is the largest finite double. Text rounded upwards, such as 1.8e308, would overflow
    // when it is parsed again.
    m(3, 2) = 1.7976931348623157e308;
    return m;
}

} // namespace

class TstSceneElementXml : public QObject
{
    Q_OBJECT

private slots:
    void entriesInOrder();
    void roundTripIsBitExact_data();
    void roundTripIsBitExact();
    void loadingIsQuiet();
    void matrixEntries_data();
    void matrixEntries();
    void damagedValues_data();
    void damagedValues();
    void unknownEntriesAreLeftAlone();
};

void TstSceneElementXml::entriesInOrder()
{
    Handle e(new TestElement("Jaw"));
    e->setOpacity(0.25);
    e->setVisible(false);
    e->showBoundingBox(true);
    QXmlStreamReader reader(save(e.get()));
    QStringList tags;
    QStringList entryAttributes;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("entry")) {
            // Five entries are enough to tell the order: four cover row 0, and the fifth shows
            // whether the row or the column advances next.
            if (entryAttributes.size() < 5) {
                const auto attrs = reader.attributes();
                // Attributes are taken by position and not by name, since the order of col and row
                // within the tag is part of what is compared.
                entryAttributes << attrs[0].name().toString() + "=" + attrs[0].value().toString() + "," +
                                       attrs[1].name().toString() + "=" + attrs[1].value().toString();
            }
            continue;
        }
        tags << reader.name().toString();
        // Tags two to five are the plain text entries, and their text is appended, giving for
        // example "opacity:0.25". The first tag and the ones after the fifth contain child
        // elements, on which readElementText would raise an error.
        if (tags.size() >= 2 && tags.size() <= 5)
            tags.last() += ":" + reader.readElementText();
    }
    QCOMPARE(tags, (QStringList{"element", "name:Jaw", "opacity:0.25", "visible:0", "boundingboxshown:1", "transform",
                                "origin"}));
    // Row by row, col before row.
    QCOMPARE(entryAttributes, (QStringList{"col=0,row=0", "col=1,row=0", "col=2,row=0", "col=3,row=0", "col=0,row=1"}));
}

void TstSceneElementXml::roundTripIsBitExact_data()
{
    QTest::addColumn<double>("seed");
    QTest::newRow("a") << 0.123456789012345678;
    QTest::newRow("b") << 2.718281828459045;
    QTest::newRow("c") << -1.0e-7;
}

void TstSceneElementXml::roundTripIsBitExact()
{
    QFETCH(double, seed);
    auto *raw = new TestElement("Source");
    raw->setOriginChangeable(true);
    Handle source(raw);
    source->setTransformMatrix(awkward(seed));
    source->setOrigin(awkward(seed * 3.0));
    const QString first = save(source.get());

    Handle target(new TestElement("Target"));
    load(target.get(), first);
    QVERIFY(bitEqual(*target->getTransformMatrix(), *source->getTransformMatrix()));
    // Only the source was given setOriginChangeable(true), so this also shows that loading an
    // origin does not depend on that setting in the target.
    QVERIFY(bitEqual(*target->getOrigin(), *source->getOrigin()));
    QVERIFY(bitEqual(*target->getFutureTransformMatrix(), *source->getTransformMatrix()));
    QCOMPARE(target->getName(), QString("Source"));

    // Repeated cycles do not drift.
    Handle again(new TestElement("Again"));
    load(again.get(), save(target.get()));
    // Comparing the whole text covers name, opacity and flags along with both matrices. By now the
    // values have gone through two loads and three saves.
    QCOMPARE(save(again.get()), first);
}

void TstSceneElementXml::loadingIsQuiet()
{
    Handle source(new TestElement("Renamed"));
    source->setVisible(false);
    const QString xml = save(source.get());
    Handle target(new TestElement("Original"));
    // Recording starts after the source was hidden and saved, so events from preparing it are not
    // counted. The target differs from the XML in both name and visibility, which means the load
    // really changes something while it stays silent.
    EventRecorder rec;
    for (auto id : {ev::SCENE_ELEMENT_RENAMED, ev::SCENE_ELEMENT_HIDDEN, ev::SCENE_ELEMENT_TRANSFORM_STARTING})
        rec.listen(id);
    CountingObserver observer;
    target->attachObserver(&observer);
    load(target.get(), xml);
    QVERIFY(rec.records.empty());
    QVERIFY(observer.received.empty());
    QCOMPARE(target->getName(), QString("Renamed"));
    QVERIFY(!target->isVisible());
    target->detachObserver(&observer);
}

void TstSceneElementXml::matrixEntries_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<Matrix>("expected");
    Matrix shifted = translation(7, 2, 3);
    // Column 3 of row 0 holds the x shift, so translation(1, 2, 3) becomes translation(7, 2, 3)
    // and the other 15 entries stay.
    QTest::newRow("one entry, others kept") << "<entry col=\"3\" row=\"0\">7</entry>" << shifted;
    QTest::newRow("row out of range") << "<entry col=\"0\" row=\"4\">9</entry>" << translation(1, 2, 3);
    QTest::newRow("col negative") << "<entry col=\"-1\" row=\"0\">9</entry>" << translation(1, 2, 3);
    QTest::newRow("no entries") << "" << translation(1, 2, 3);
    Matrix withSkip = translation(1, 2, 3);
    withSkip(1, 1) = 4.5;
    // The entry at 9,9 is dropped without ending the read: the one after it still sets (1, 1) to
    // 4.5.
    QTest::newRow("bad then good") << "<entry col=\"9\" row=\"9\">1</entry><entry col=\"1\" row=\"1\">4.5</entry>"
                                   << withSkip;
}

void TstSceneElementXml::matrixEntries()
{
    QFETCH(QString, entries);
    QFETCH(Matrix, expected);
    Handle e(new TestElement("E"));
    e->setTransformMatrix(translation(1, 2, 3));
    *e += translation(0, 0, 0);
    e->setTransformMatrix(translation(1, 2, 3));
    const Matrix past = *e->getPastTransformMatrix();
    // A future transform that differs, to see that loading aligns it.
    {
        struct Veto
        {
            Veto()
            {
                // The handler writes false into the bool that the starting event carries, which
                // refuses the move. The future matrix then holds the shift by 50 while the current
                // one stays. Registering under this lets the destructor remove exactly this
                // handler, and the enclosing block ends before the load.
                qel::main::EventManager::getInstance()->registerEventFunction(
                    ev::SCENE_ELEMENT_TRANSFORM_STARTING,
                    [](qel::main::Event *ev) { *static_cast<bool *>(ev->getData()) = false; }, this);
            }
            ~Veto() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
        } veto;
        *e += translation(50, 0, 0);
    }
    // Confirms the setup: if both matrices were already equal, the later check on the future
    // matrix would prove nothing.
    QVERIFY(*e->getFutureTransformMatrix() != *e->getTransformMatrix());
    load(e.get(), "<element><transform>" + entries + "</transform></element>");
    QCOMPARE(*e->getTransformMatrix(), expected);
    QCOMPARE(*e->getFutureTransformMatrix(), expected);
    QCOMPARE(*e->getPastTransformMatrix(), past);
}

void TstSceneElementXml::damagedValues_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("boxShown");
    // Unreadable text gives 0.0 and not the 1.0 that an element has when the entry is missing.
    QTest::newRow("damaged opacity") << "<opacity>abc</opacity>" << 0.0 << true << false;
    // The value passes through a float, giving about 0.1000000015. QCOMPARE tolerates a relative
    // difference of roughly 1e-12 for doubles, so a plain 0.1 would not match.
    QTest::newRow("opacity single precision") << "<opacity>0.1</opacity>" << double(0.1f) << true << false;
    QTest::newRow("damaged visible") << "<visible>yes</visible>" << 1.0 << false << false;
    // Flags are read as numbers: 2 counts as true because it is not zero, while "yes" in the row
    // above ends up as false.
    QTest::newRow("visible other number") << "<visible>2</visible>" << 1.0 << true << false;
    QTest::newRow("box shown") << "<boundingboxshown>5</boundingboxshown>" << 1.0 << true << true;
    QTest::newRow("missing entries") << "" << 1.0 << true << false;
}

void TstSceneElementXml::damagedValues()
{
    QFETCH(QString, xml);
    QFETCH(double, opacity);
    QFETCH(bool, visible);
    QFETCH(bool, boxShown);
    Handle e(new TestElement("E"));
    load(e.get(), "<element>" + xml + "</element>");
    QCOMPARE(e->getOpacity(), opacity);
    QCOMPARE(e->isVisible(), visible);
    QCOMPARE(e->isBoundingBoxVisible(), boxShown);
    QCOMPARE(*e->getTransformMatrix(), identity());
}

void TstSceneElementXml::unknownEntriesAreLeftAlone()
{
    Handle e(new TestElement("E"));
    QXmlStreamReader reader("<element><color>red</color><name>N</name></element>");
    // The first call stops on <element>, the second on <color>, which is where a loader would hand
    // the reader over.
    reader.readNextStartElement();
    reader.readNextStartElement();
    QCOMPARE(reader.name().toString(), QString("color"));
    bool abort = false;
    e->loadFrom(&reader, nullptr, nullptr, abort);
    // Still on the kind's own entry: the base read nothing.
    QVERIFY(reader.isStartElement());
    QCOMPARE(reader.name().toString(), QString("color"));
    QCOMPARE(reader.readElementText(), QString("red"));
    QCOMPARE(e->getName(), QString("E"));
}

QTEST_GUILESS_MAIN(TstSceneElementXml)
#include "tst_sceneelementxml.moc"
