// Trajectory point files: the writer's exact text (both kinds), the reader's number forms,
// and lines the reader skips, counts and names.
#include "menrith/io/TrajectoryPointsFile.h"

#include <QBuffer>
#include <QtTest>

#include <limits>

using namespace qel::trajectory;
namespace pointfile = qel::trajectory::pointfile;

namespace {

Point point(double x, double y, double z)
{
    return Point{x, y, z, 1.0};
}

// A fixed UTC time makes the date line of the expected text the same on any machine. No element is
// selected here; a test that wants the "Selected element" section sets both fields itself.
pointfile::Header header()
{
    pointfile::Header h;
    h.created = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);
    h.models << QStringLiteral("lower jaw") << QStringLiteral("upper, \"jaw\"");
    h.scaleFactor = 0.5;
    return h;
}

// Coordinates are multiplied by factor after parsing. A failed read only prints a warning and
// returns what the result holds, so the caller has to check the counts.
pointfile::ReadResult readText(const QByteArray &text, double factor = 1.0)
{
    QBuffer buffer;
    // The data has to be set before the buffer is opened, as QBuffer ignores setData on an open
    // one.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    pointfile::ReadResult result;
    QString error;
    if (!pointfile::readSimple(&buffer, factor, &result, &error))
        qWarning() << error;
    return result;
}

} // namespace

class TestTrajectoryPointsFile : public QObject
{
    Q_OBJECT

private slots:
    void simpleFileGolden()
    {
        pointfile::Header h = header();
        h.hasSelectedElement = true;
        h.selectedElement = QStringLiteral("upper, \"jaw\"");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        std::vector<int> progress;
        // Each coordinate is written times the scale factor 0.5 with 12 decimals: -2 becomes
        // -1.000000000000, and 4e-13 becomes 2e-13, which is written as 0.000000000000.
        QVERIFY(pointfile::writeSimple(&buffer, h, {point(1, -2, 0.25), point(1.0 / 3.0, 4e-13, -7)},
                                       [&](int p) { progress.push_back(p); }));
        const QByteArray golden = "# Mavroscope\n"
                                  "# Simple Trajectory Points File\n"
                                  "#\n"
                                  "# created on Thu Mar 5 2026 02:07:09 pm UTC\n"
                                  "#\n"
                                  "# Loaded models\n"
                                  "#   lower jaw\n"
                                  "#   upper, \"jaw\"\n"
                                  "#\n"
                                  "# Selected element\n"
                                  "#   upper, \"jaw\"\n"
                                  "#\n"
                                  "# Internal scale factor: 0.500000000000\n"
                                  "#\n"
                                  "# x  y  z\n"
                                  "0.500000000000 -1.000000000000 0.125000000000\n"
                                  "0.166666666667 0.000000000000 -3.500000000000\n";
        QCOMPARE(buffer.data(), golden);
        // Progress is the share of points done before the current one, in percent: 0 and 50 for
        // two points. 100 is not reported.
        QCOMPARE(progress, (std::vector<int>{0, 50}));
    }

    void advancedFileGolden()
    {
        TriangleMatrix t;
        // Elements 3, 7 and 11 are the fourth components of the three corners and do not appear in
        // the file; the other nine do, times 0.5.
        for (int i = 0; i < 12; ++i)
            t[i] = i % 4 == 3 ? 1.0 : double(i);
        // Element 1 held 1.0, which would come out as 0.5 in second place.
        t(1, 0) = 1e-13; // below epsilon once scaled: written as 0
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        QVERIFY(pointfile::writeAdvanced(&buffer, header(), {t}));
        const QByteArray text = buffer.data();
        QVERIFY(text.startsWith("# Mavroscope\n# Advanced Trajectory Points File\n#\n"));
        QVERIFY(!text.contains("Selected element"));
        QVERIFY(text.endsWith("# x1 y1 z1 x2 y2 z2 x3 y3 z3\n"
                              "0.000000000000 0.000000000000 1.000000000000 2.000000000000 2.500000000000 3.000000000000 "
                              "4.000000000000 4.500000000000 5.000000000000\n"));
    }

    void writtenFilesReadBack()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        pointfile::Header h = header();
        // Written times 2 and read times 0.5, the two factors cancel, and what remains is the
        // rounding of the text and of single precision.
        h.scaleFactor = 2.0;
        const PointList points{point(0.1, -2.5, 1e5), point(1.0 / 3.0, 0, -1e-3)};
        QVERIFY(pointfile::writeSimple(&buffer, h, points));
        const pointfile::ReadResult read = readText(buffer.data(), 0.5);
        QCOMPARE(read.skippedCount, quint64(0));
        QCOMPARE(read.points.size(), points.size());
        // The single-precision step comes before the factor: 0.1 is written as 0.2, read as the
        // nearest float, about 0.200000003, and halved to about 0.1000000015. Comparing with 0.1
        // itself would ask too much.
        for (size_t i = 0; i < points.size(); ++i)
            for (int k = 0; k < 3; ++k) // read back in single precision
                QCOMPARE(read.points[i][k], double(float(points[i][k] * 2.0)) * 0.5);
        QCOMPARE(read.points[1][3], 1.0);
    }

    // A name with a line break (or any control character) cannot end a header line early,
    // and its backslashes are doubled: read back, the file holds the points written and
    // nothing more.
    void namesWithControlCharactersStayOnTheirLine()
    {
        // The names with a break go on with three numbers, so if the break got through, the rest
        // would read back as one more point.
        pointfile::Header h = header();
        h.models = QStringList{QStringLiteral("evil\n7 7 7"), QStringLiteral("cr\r8 8 8"),
                               QStringLiteral("sep\u20289 9 9"), QStringLiteral("C:\\jaws\\upper")};
        h.hasSelectedElement = true;
        h.selectedElement = QStringLiteral("picked\n1 2 3\t\x01");
        QBuffer buffer;
        // Opened without text mode, so the buffer keeps the line ends as the writer made them.
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(pointfile::writeSimple(&buffer, h, {point(1, 2, 3)}));
        const QByteArray text = buffer.data();
        QVERIFY2(text.contains("#   evil\\n7 7 7\n#   cr\\r8 8 8\n#   sep\\u20289 9 9\n#   C:\\\\jaws\\\\upper\n"),
                 text.constData());
        QVERIFY2(text.contains("# Selected element\n#   picked\\n1 2 3\\t\\x01\n"), text.constData());
        // The factor 2 undoes the 0.5 of the header; 0.5, 1 and 1.5 are exact in single precision,
        // so the point comes back unchanged.
        const pointfile::ReadResult read = readText(text, 2.0);
        QCOMPARE(read.skippedCount, quint64(0));
        QCOMPARE(read.points.size(), size_t(1));
        for (int k = 0; k < 4; ++k)
            QCOMPARE(read.points.front()[k], point(1, 2, 3)[k]);
    }

    // For rows with read = false, x and z are placeholders that the test does not look at.
    void lineForms_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("z");
        QTest::newRow("plain") << QByteArray("1 2 3") << true << 1.0 << 3.0;
        QTest::newRow("decimals in the last number") << QByteArray("1 2 3.75") << true << 1.0 << 3.75;
        QTest::newRow("exponent after decimals at the end") << QByteArray("0.5 2 0.125e1") << true << 0.5 << 1.25;
        QTest::newRow("more numbers: the first three") << QByteArray("1 2 3 4 5") << true << 1.0 << 3.0;
        QTest::newRow("text around") << QByteArray("p: 1\t2  3 end") << true << 1.0 << 3.0;
        QTest::newRow("trailing point") << QByteArray("1. 2. 3.") << true << 1.0 << 3.0;
        QTest::newRow("leading point") << QByteArray(".5 -.25 +.125") << true << 0.5 << 0.125;
        QTest::newRow("exponents") << QByteArray("1e2 2E-1 -3.5e+1") << true << 100.0 << -35.0;
        QTest::newRow("two numbers") << QByteArray("1 2") << false << 0.0 << 0.0;
        QTest::newRow("words") << QByteArray("no numbers here") << false << 0.0 << 0.0;
        // The largest float is about 3.4e38, so 1e39 is refused although a double could hold it.
        QTest::newRow("beyond single precision") << QByteArray("1e39 0 0") << false << 0.0 << 0.0;
        QTest::newRow("nan is no number") << QByteArray("nan nan nan") << false << 0.0 << 0.0;
    }

    void lineForms()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        QFETCH(double, x);
        QFETCH(double, z);
        // The comment and the blank line put the tested line third, and neither counts as skipped,
        // which is why a refused line is named as 3.
        const pointfile::ReadResult result = readText("# comment\n\n" + line + "\n");
        QCOMPARE(result.points.size(), size_t(read ? 1 : 0));
        QCOMPARE(result.skippedCount, quint64(read ? 0 : 1));
        if (read) {
            QCOMPARE(result.points[0][0], double(float(x)));
            QCOMPARE(result.points[0][2], double(float(z)));
        } else {
            QCOMPARE(result.skippedLines, (std::vector<quint64>{3}));
        }
    }

    void emptyAndCommentOnlyFilesHoldNoPoints()
    {
        for (const QByteArray &text : {QByteArray(), QByteArray("# a\n   # b\n\n\t\n")}) {
            const pointfile::ReadResult result = readText(text);
            QVERIFY(result.points.empty());
            QCOMPARE(result.skippedCount, quint64(0));
        }
    }

    // The long line must be passed over as one line. Taken in pieces, it would be counted several
    // times, and the line after it would get a wrong number or lose its start.
    void overLongLinesAreSkippedWithoutBreakingTheNext()
    {
        QByteArray text = "1 2 3\n";
        text += QByteArray(pointfile::MaxLineLength * 3, '7');
        text += "\n4 5 6\r\n";
        const pointfile::ReadResult result = readText(text);
        QCOMPARE(result.points.size(), size_t(2));
        QCOMPARE(result.points[1][0], 4.0);
        QCOMPARE(result.skippedLines, (std::vector<quint64>{2}));
    }

    // The last line has no line break and is still read. Counting goes on past the limit of the
    // list: 250 lines are counted, but the list stops at 100, keeping the first ones.
    void skippedLinesAreCountedButOnlyTheFirstNamed()
    {
        QByteArray text;
        for (int i = 0; i < 250; ++i)
            text += "junk\n";
        text += "1 1 1";
        const pointfile::ReadResult result = readText(text);
        QCOMPARE(result.points.size(), size_t(1));
        QCOMPARE(result.skippedCount, quint64(250));
        QCOMPARE(result.skippedLines.size(), pointfile::ReadResult::MaxReportedLines);
        QCOMPARE(result.skippedLines.back(), quint64(100));
    }
};

// Nothing here builds scene elements, so a QCoreApplication without a window system is enough.
QTEST_GUILESS_MAIN(TestTrajectoryPointsFile)
#include "tst_trajectorypointsfile.moc"
