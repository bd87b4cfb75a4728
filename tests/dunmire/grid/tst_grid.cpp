// The grid's self angles, copies and XML: round trips of every kind bit for bit, and the
// documents a damaged project or a hostile peer may hold.

#include "dunmire/grid/Grid.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

using qel::indentation::Grid;
using qel::indentation::ShieldInfo;
using Vector4 = Grid::Vector4;

namespace {

// Compares the stored bytes, so 0.0 and -0.0 count as different and a NaN equals one with the same
// bits. With == both would go the other way, and a sign lost in the XML would go unnoticed.
bool bitEqual(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Reads four doubles in a row from the address of the first component, so it relies on Vector4
// keeping its components side by side.
bool bitEqual(const Vector4 &a, const Vector4 &b)
{
    return std::memcmp(&a[0], &b[0], 4 * sizeof(double)) == 0;
}

// Values that lose bits as soon as they are written with too few digits: 0.1 + 0.2 is
// 0.30000000000000004, not 0.3. The -0.0 in the direction checks that a sign without a magnitude
// survives.
ShieldInfo awkwardShield()
{
    ShieldInfo s;
    s.radianPolarStepping = M_PI / 7.0;
    s.radianAzimuthalStepping = 0.1 + 0.2;
    s.polarStart = 1e-17;
    s.polarEnd = M_PI;
    s.azimuthalStart = 0.0;
    s.azimuthalEnd = M_PI / 3.0;
    // Steps of 5 degrees from -10 to 15 degrees: built from zero this gives 0, -5, -10, 5, 10, 15,
    // the six self angles that readSelfAnglesAreFromZero() counts on.
    s.directionStepping = M_PI / 36.0;
    s.directionSteppingStart = -M_PI / 18.0;
    s.directionSteppingEnd = M_PI / 12.0;
    s.sphereDirection = Vector4(1.0 / 3.0, -0.0, 2.0 / 3.0, 0.0);
    return s;
}

// The caller owns the returned grid. The shield is a local passed by address and is read again
// through getShieldInfo() after the return, so the tests rely on the constructor copying it.
Grid *awkwardGrid(int type)
{
    auto *positions = new Grid::VectorList;
    auto *rotations = new Grid::VectorList;
    for (int i = 0; i < 4; ++i) {
        positions->push_back(new Vector4(i / 3.0, -i * 1e-300, std::sqrt(2.0) * i, 1.0));
        rotations->push_back(new Vector4(std::sin(i), std::cos(i), -1.0 / (i + 7), 0.0));
    }
    const ShieldInfo shield = awkwardShield();
    // The plane name holds a less-than sign, quotes and an ampersand, which have to be escaped on
    // writing and restored on reading. Passing true builds the self angles from zero, as a reader
    // does; with false the round trip could not give equal angles.
    return new Grid(type, &shield, positions, rotations, 0.1 * 3, M_PI, -1.0 / 9.0, 2, true,
                    QStringLiteral("plane <\"1\"> & co"));
}

QByteArray write(const Grid &grid)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    grid.save(&writer);
    writer.writeEndDocument();
    return xml;
}

/// Reads the first "grid" of the document.
Grid *read(const QByteArray &xml, QString *error, QStringList *warnings = nullptr)
{
    QXmlStreamReader reader(xml);
    // atEnd() is also true after a parse error, so the loop stops on malformed XML too.
    // Grid::load() is then called without a start element, and the failure has to come back
    // through its error text.
    while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("grid")))
        reader.readNext();
    return Grid::load(&reader, error, warnings);
}

// A failing QVERIFY or QCOMPARE returns from this helper only: the test that called it goes on,
// already marked as failed.
void compareGrids(const Grid &a, const Grid &b)
{
    QCOMPARE(b.getType(), a.getType());
    QVERIFY(bitEqual(b.getDistance(), a.getDistance()));
    QVERIFY(bitEqual(b.getCombinedRadius(), a.getCombinedRadius()));
    QVERIFY(bitEqual(b.getOffset(), a.getOffset()));
    QCOMPARE(b.getParallel(), a.getParallel());
    QCOMPARE(b.getIndentationPlaneName(), a.getIndentationPlaneName());
    // Compares the whole struct as raw bytes. A pointer or a field that brings padding into
    // ShieldInfo could make equal shields differ here.
    QVERIFY(std::memcmp(b.getShieldInfo(), a.getShieldInfo(), sizeof(ShieldInfo)) == 0);
    // The sizes are compared first because the loops below run to a's size and index b with it; a
    // shorter list in b would be read past its end.
    QCOMPARE(b.getPositions()->size(), a.getPositions()->size());
    QCOMPARE(b.getRotations()->size(), a.getRotations()->size());
    for (std::size_t i = 0; i < a.getPositions()->size(); ++i)
        QVERIFY(bitEqual(*(*b.getPositions())[i], *(*a.getPositions())[i]));
    for (std::size_t i = 0; i < a.getRotations()->size(); ++i)
        QVERIFY(bitEqual(*(*b.getRotations())[i], *(*a.getRotations())[i]));
    QCOMPARE(b.getSelfAngles().size(), a.getSelfAngles().size());
    for (std::size_t i = 0; i < a.getSelfAngles().size(); ++i)
        QVERIFY(bitEqual(b.getSelfAngles()[i], a.getSelfAngles()[i]));
}

// Has no enclosing grid element, so that the tests can place it under a valid type, an unknown one
// or in front of further elements.
const char *const ValidSphere = "<sphere><distance>1</distance><combinedRadius>2</combinedRadius>"
                                "<shield><directionStepping>0.5</directionStepping></shield>"
                                "<positions count=\"1\"><vector x=\"1\" y=\"2\" z=\"3\" h=\"1\"/></positions>"
                                "<rotations count=\"1\"><vector x=\"0\" y=\"1\" z=\"0\" h=\"0\"/></rotations></sphere>";

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row, taking its values with QFETCH.
class TestGrid : public QObject
{
    Q_OBJECT

private slots:
    void selfAngles_data()
    {
        QTest::addColumn<double>("stepping");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("fromZero");
        QTest::addColumn<QVector<double>>("expected");
        const double s = M_PI / 36.0;
        // The range is -2s to 3s. The expected order is part of the check: 0 first, then down to
        // the start, then up to the end.
        QTest::newRow("from zero, down then up") << s << -M_PI / 18.0 << M_PI / 12.0 << true
                                                 << QVector<double>{0.0, -1 * s, -2 * s, 1 * s, 2 * s, 3 * s};
        // A stepping of 0 would never reach the end of a range. From zero it leaves the single
        // angle 0, otherwise an empty list.
        QTest::newRow("stepping 0 from zero") << 0.0 << -1.0 << 1.0 << true << QVector<double>{0.0};
        QTest::newRow("stepping 0 not from zero") << 0.0 << -1.0 << 1.0 << false << QVector<double>{};
        // The start bounds the downward half only: 0.1 and 0.2 are built although both lie below
        // the start of 0.25. The next row mirrors this for the end, and 0 stays although it lies
        // outside -0.2 to -0.05.
        QTest::newRow("start above 0 adds nothing below") << 0.1 << 0.25 << 0.2 << true << QVector<double>{0.0, 0.1, 0.2};
        QTest::newRow("end below 0 adds nothing above") << 0.1 << -0.2 << -0.05 << true << QVector<double>{0.0, -0.1, -0.2};
        // Repeated addition passes 0.3 by a rounding error; four decimals keep the end.
        QTest::newRow("not from zero keeps the end") << 0.1 << 0.1 << 0.3 << false << QVector<double>{0.1, 0.2, 0.1 + 0.1 + 0.1};
    }

    void selfAngles()
    {
        QFETCH(double, stepping);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, fromZero);
        QFETCH(QVector<double>, expected);
        ShieldInfo shield;
        shield.directionStepping = stepping;
        shield.directionSteppingStart = start;
        shield.directionSteppingEnd = end;
        const Grid grid(1, &shield, nullptr, nullptr, 1, 1, 0, 0, fromZero, QString());
        QCOMPARE(int(grid.getSelfAngles().size()), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(bitEqual(grid.getSelfAngles()[std::size_t(i)], expected[i]), qPrintable(QString::number(i)));
        // The count may lie above the built number but not below it, so a limit that holds for the
        // count holds for the list as well.
        QVERIFY(Grid::countSelfAngles(shield, fromZero) >= double(expected.size()));
    }

    void defaultGridIsEmpty()
    {
        const Grid grid;
        QCOMPARE(grid.getType(), 0);
        // The lists are dereferenced without a test: a default grid has empty lists, not null
        // ones.
        QVERIFY(grid.getPositions()->empty() && grid.getRotations()->empty() && grid.getSelfAngles().empty());
        QVERIFY(grid.getIndentationPlaneName().isEmpty());
    }

    void everyKindRoundTripsBitForBit()
    {
        // The kinds are single bits. 8 is among them although typeNames() finds no name for it, so
        // a document with that type must still be read.
        for (int type : {1, 2, 4, 8, 16, 32, 64, 128}) {
            const std::unique_ptr<Grid> grid(awkwardGrid(type));
            QString error;
            const std::unique_ptr<Grid> back(read(write(*grid), &error));
            QVERIFY2(back, qPrintable(error));
            compareGrids(*grid, *back);
        }
    }

    void readSelfAnglesAreFromZero()
    {
        // The refine command builds grids not from zero; a reader always rebuilds from zero.
        ShieldInfo shield = awkwardShield();
        const Grid refined(1, &shield, nullptr, nullptr, 1, 1, 0, 0, false, QString());
        QString error;
        const std::unique_ptr<Grid> back(read(write(refined), &error));
        QVERIFY(back);
        // The first angle is what tells the two ways apart. Not from zero, the list would start at
        // -pi/18 and also hold six values, so the size alone would prove nothing.
        QCOMPARE(back->getSelfAngles().front(), 0.0);
        QCOMPARE(back->getSelfAngles().size(), std::size_t(6));
    }

    void cloneKeepsEverythingAndSharesNothing()
    {
        std::unique_ptr<Grid> grid(awkwardGrid(32));
        const std::unique_ptr<Grid> copy(grid->clone());
        compareGrids(*grid, *copy);
        QCOMPARE(copy->getIndentationPlaneName(), grid->getIndentationPlaneName());
        // Equal values were checked above; here the addresses must differ, or destroying the
        // original would take the copy's vectors with it.
        for (std::size_t i = 0; i < grid->getPositions()->size(); ++i)
            QVERIFY((*copy->getPositions())[i] != (*grid->getPositions())[i]);
        // Taken by value before the original is destroyed, so the last check compares the copy's
        // vector with what it held while both grids existed.
        const Vector4 first = *copy->getPositions()->front();
        grid.reset();
        QVERIFY(bitEqual(*copy->getPositions()->front(), first));
    }

    void typeNames()
    {
        // The caller owns the returned table. It is searched both ways: left from number to name,
        // right from name to number.
        const std::unique_ptr<Grid::GridTypeNames> names(Grid::getGridTypeNames());
        QCOMPARE(int(names->size()), 7);
        QVERIFY(names->left.find(8) == names->left.end());
        QCOMPARE(names->left.at(2), QStringLiteral("half sphere above indentation plane"));
        QCOMPARE(names->right.at(QStringLiteral("center center bounding box mobile")), 128);
        QVERIFY(names->right.find(QStringLiteral("no such kind")) == names->right.end());
    }

    void unknownTypeIsWrittenEmpty()
    {
        // A default grid has type 0, which is none of the kinds, so save() must write no sphere
        // element for it.
        const Grid grid;
        QVERIFY(!write(grid).contains("sphere"));
    }

    void brokenDocuments_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error");
        QTest::newRow("type 3") << QByteArray("<grid type=\"3\">") + ValidSphere + "</grid>" << QStringLiteral("unknown grid type");
        QTest::newRow("not a grid") << QByteArray("<grid type=\"1\"><shield/></grid>")
                                    << QStringLiteral("Current position is not a fullsphere grid.");
        // The first 120 characters end inside the closing tag of the shield, after "</shie", so
        // the parser runs out of input in the middle of a tag.
        QTest::newRow("truncated") << QByteArray("<grid type=\"1\">") + QByteArray(ValidSphere).left(120)
                                   << QStringLiteral("If you read this, there must be an error!");
        QTest::newRow("truncated list") << QByteArray("<grid type=\"1\"><sphere><positions count=\"2\"><vector x=\"1\"/>")
                                        << QStringLiteral("If you read this, there must be an error!");
        QTest::newRow("NaN position") << QByteArray("<grid type=\"1\"><sphere><positions count=\"1\"><vector x=\"nan\"/>"
                                                    "</positions></sphere></grid>")
                                      << QStringLiteral("vector x is not a finite number");
        QTest::newRow("infinite distance") << QByteArray("<grid type=\"1\"><sphere><distance>inf</distance></sphere></grid>")
                                           << QStringLiteral("distance is not a finite number");
        QTest::newRow("NaN shield") << QByteArray("<grid type=\"1\"><sphere><shield><polarEnd>nan</polarEnd></shield>"
                                                  "</sphere></grid>")
                                    << QStringLiteral("polarEnd is not a finite number");
        // A stepping of 1e-9 up to 1 would give about 1e9 angles, so the refusal has to come from
        // a count and not from building the list.
        QTest::newRow("self angles beyond the limit")
            << QByteArray("<grid type=\"1\"><sphere><shield><directionStepping>1e-9</directionStepping>"
                          "<directionSteppingEnd>1</directionSteppingEnd></shield></sphere></grid>")
            << QStringLiteral("more than 10000 self angles");
        QByteArray many = "<grid type=\"1\"><sphere><rotations count=\"4000000000\">";
        // The loop includes the limit and so adds one vector too many, 100001 against the 100000
        // in the message. The count attribute claims 4000000000, but the message must speak of the
        // vectors held.
        for (int i = 0; i <= int(Grid::MaxDirections); ++i)
            many += "<vector/>";
        QTest::newRow("more directions than the limit, whatever the count says")
            << many + "</rotations></sphere></grid>" << QStringLiteral("rotations holds more than 100000 vectors");
    }

    void brokenDocuments()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        QString message;
        const std::unique_ptr<Grid> grid(read(xml, &message));
        QVERIFY(!grid);
        // The expected text may be part of a longer message.
        QVERIFY2(message.startsWith(error) || message.contains(error), qPrintable(message));
    }

    void acceptedWithWarnings_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("positions");
        // A wrong count is only a warning, and the vectors found decide. The one with y="abc"
        // still counts as the third, whereas "nan" in brokenDocuments_data() refuses the whole
        // document.
        QTest::newRow("count 5 with three vectors")
            << QByteArray("<grid type=\"8\"><sphere><positions count=\"5\"><vector/><vector x=\"1\"/><vector y=\"abc\"/>"
                          "</positions></sphere></grid>")
            << QStringLiteral("There must be 5 positions but only found 3.") << 3;
        QTest::newRow("no shield") << QByteArray("<grid type=\"1\"><sphere><distance>2</distance></sphere></grid>")
                                   << QStringLiteral("Current position is not a shield") << 0;
    }

    void acceptedWithWarnings()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, warning);
        QFETCH(int, positions);
        QString error;
        QStringList warnings;
        const std::unique_ptr<Grid> grid(read(xml, &error, &warnings));
        QVERIFY2(grid, qPrintable(error));
        QVERIFY2(warnings.contains(warning), qPrintable(warnings.join(QLatin1Char('|'))));
        QCOMPARE(int(grid->getPositions()->size()), positions);
        // Without a shield there is not even the angle 0 that a stepping of 0 gives from zero.
        if (warning.contains(QLatin1String("shield")))
            QVERIFY(grid->getSelfAngles().empty());
    }

    void readerEndsOnTheEndTag()
    {
        // The inner grid element tests the nesting: a load that stopped at the first end tag named
        // grid would stop inside extra.
        const QByteArray xml = QByteArray("<job><grid type=\"1\">") + ValidSphere + "<extra><grid/></extra></grid><after/></job>";
        QXmlStreamReader reader(xml);
        while (!(reader.isStartElement() && reader.name() == QLatin1String("grid")))
            reader.readNext();
        QString error;
        const std::unique_ptr<Grid> grid(Grid::load(&reader, &error));
        QVERIFY2(grid, qPrintable(error));
        QVERIFY(reader.isEndElement());
        QCOMPARE(reader.name().toString(), QStringLiteral("grid"));
        // The name grid alone does not show which end tag was reached. From the outer one the next
        // start element is after; from the inner one this call would meet the end of extra
        // instead.
        reader.readNextStartElement();
        QCOMPARE(reader.name().toString(), QStringLiteral("after"));
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated moc code has to be included at the end,
// after the class is complete.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
