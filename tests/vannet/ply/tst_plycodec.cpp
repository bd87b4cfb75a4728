/*
 * Checks the PLY reader and writer against byte images built in memory and against files in
 * temporary folders. Most tests come in pairs: the slot ending in _data fills a table, and Qt Test
 * then runs the slot of the same name once per row, which fetches its values by column name. A
 * test typically builds bytes with the plytest helpers, hands them to a PlyReader and compares the
 * resulting PlyMeshData or the error text. For reads into a sink, RecordingSink stores what it is
 * handed, and compareSunk() sets that against a plain read of the same bytes.
 */
#include "tests/vannet/PlyTestFile.h"
#include "vannet/ply/PlyReader.h"
#include "vannet/ply/PlyWriter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

using namespace qel::io::ply;
using namespace plytest;

// A QTest column and QFETCH need the type registered as a metatype, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(qel::io::ply::PlyReader::Status)

namespace {

/// Keeps what a reader hands it in arrays shaped like PlyMeshData's.
class RecordingSink : public PlyMeshSink
{
public:
    void expect(std::size_t vertices, std::size_t triangles) override
    {
        // begin() raises begun, so a call that arrives before it still finds 0 here. The test uses
        // this to show that the counts came ahead of the data.
        ++expected;
        expectedBeforeBegin = begun == 0;
        expectedCounts = {vertices, triangles};
    }
    bool begin(std::size_t vertices, std::size_t triangles, int mask) override
    {
        // The mask decides the array sizes, so an array for a value the mask leaves out stays
        // empty and compares equal to the plain read's empty one. The records then come in through
        // putVertices() and putTriangles().
        ++begun;
        // Values no file record gives, so that a record never handed over shows.
        kept.positions.assign(3 * vertices, -7.5);
        kept.normals.assign(mask & PlyMask::VertexNormal ? 3 * vertices : 0, -7.5f);
        kept.vertexColors.assign(mask & PlyMask::VertexColor ? 4 * vertices : 0, 7);
        kept.vertexQuality.assign(mask & PlyMask::VertexQuality ? vertices : 0, -7.5f);
        kept.vertexFlags.assign(mask & PlyMask::VertexFlags ? vertices : 0, 7u);
        kept.faces.assign(3 * triangles, 0xFFFFFFFFu);
        return true;
    }
    void putVertices(std::size_t first, const Vertices &r) override
    {
        // first counts vertices, so the offset is scaled by the values per vertex: first = 10
        // starts at position value 30 and colour byte 40. A batch lands by its own number and
        // needs no order among batches. Nothing checks the range here; first plus the count has to
        // stay within the number given to begin().
        std::copy_n(r.positions, 3 * r.count, kept.positions.begin() + std::ptrdiff_t(3 * first));
        // A null pointer means the batch carries no such value. For the copy to have room, the
        // mask given to begin() must have had the matching bit.
        if (r.normals)
            std::copy_n(r.normals, 3 * r.count, kept.normals.begin() + std::ptrdiff_t(3 * first));
        if (r.colors)
            std::copy_n(r.colors, 4 * r.count, kept.vertexColors.begin() + std::ptrdiff_t(4 * first));
        if (r.quality)
            std::copy_n(r.quality, r.count, kept.vertexQuality.begin() + std::ptrdiff_t(first));
        if (r.flags)
            std::copy_n(r.flags, r.count, kept.vertexFlags.begin() + std::ptrdiff_t(first));
    }
    void putTriangles(std::size_t first, std::size_t count, const std::uint32_t *corners) override
    {
        std::copy_n(corners, 3 * count, kept.faces.begin() + std::ptrdiff_t(3 * first));
    }
    void cancel() override
    {
        // Clearing kept lets the tests see that a cancelled read leaves nothing behind, while
        // begun keeps its count for took().
        ++cancelled;
        kept.clear();
    }
    // Begun once and not cancelled gives 1 > 0, true. Not begun gives 0 > 0, and begun then
    // cancelled gives 1 > 1, both false.
    bool took() const { return begun > cancelled; }

    PlyMeshData kept;
    int expected = 0;
    bool expectedBeforeBegin = false;
    // Means something once expect() has been called, so the test looks at expected first.
    std::pair<std::size_t, std::size_t> expectedCounts;
    int begun = 0;
    int cancelled = 0;
};

} // namespace

class TestPlyCodec : public QObject
{
    Q_OBJECT

private:
    // Five vertices and three triangles with normals, colours, quality and face colours filled in;
    // the writer's options then pick what goes into the file. The vertex alpha bytes differ (255,
    // 128, 0, 40, 4), so an alpha channel lost or filled with 255 on the way would show.
    static PlyMeshData sampleMesh()
    {
        PlyMeshData m;
        // Values exact in single precision, so the float file format keeps them.
        m.positions = {0, 0, 0, 1.5, 0, 0, 1.5, 2.25, -0.125, 0, 2.25, 1024, -3, -4, 5.5};
        m.normals = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, -1, 0, 0};
        m.vertexColors = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 1, 2, 3, 4};
        m.vertexQuality = {0.5f, 1, 2, -3, 100};
        m.faces = {0, 1, 2, 0, 2, 3, 3, 2, 4};
        m.faceColors = {9, 8, 7, 6, 255, 255, 255, 255, 1, 1, 1, 1};
        return m;
    }

    /// What a read into a sink gave against the plain read of the same data.
    static void compareSunk(const PlyReader &sunk, const PlyReader &plain, const RecordingSink &sink,
                            const PlyMeshData &rest, const PlyMeshData &expected, bool taken)
    {
        // rest is the mesh passed to the read next to the sink. When the sink took the data, rest
        // must hold no vertices but still carry the mask; otherwise the arrays are expected in
        // rest, as in a read without a sink. A failing QCOMPARE returns from this function alone,
        // so the caller has to check for failure itself.
        const bool ok = plain.status() == PlyReader::Status::Ok;
        QCOMPARE(sunk.errorString(), plain.errorString());
        QCOMPARE(sunk.status(), plain.status());
        QCOMPARE(sink.took(), taken);
        QVERIFY(sink.begun <= 1);
        QCOMPARE(rest.mask, expected.mask);
        const PlyMeshData &got = taken ? sink.kept : rest;
        QCOMPARE(got.positions, expected.positions);
        QCOMPARE(got.normals, expected.normals);
        QCOMPARE(got.vertexColors, expected.vertexColors);
        QCOMPARE(got.vertexQuality, expected.vertexQuality);
        QCOMPARE(got.vertexFlags, expected.vertexFlags);
        QCOMPARE(got.faces, expected.faces);
        if (taken)
            QCOMPARE(rest.vertexCount(), std::size_t(0));
        // After an error the sink has to be empty too, whether it was not begun at all or was
        // begun and cancelled.
        if (!ok)
            QCOMPARE(sink.kept.vertexCount(), std::size_t(0));
    }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<PlyFormat>("format");
        QTest::addColumn<bool>("normals");
        QTest::addColumn<bool>("colors");
        QTest::addColumn<bool>("quality");
        QTest::addColumn<bool>("faceColors");
        // Three formats by three sets of options give nine rows, with names such as "binary BE
        // colours".
        const struct
        {
            const char *name;
            PlyFormat format;
        } formats[] = {{"ascii", PlyFormat::Ascii},
                       {"binary LE", PlyFormat::BinaryLittleEndian},
                       {"binary BE", PlyFormat::BinaryBigEndian}};
        for (const auto &f : formats) {
            QTest::addRow("%s plain", f.name) << f.format << false << false << false << false;
            QTest::addRow("%s colours", f.name) << f.format << false << true << false << false;
            QTest::addRow("%s everything", f.name) << f.format << true << true << true << true;
        }
    }

    void roundTrip()
    {
        QFETCH(PlyFormat, format);
        QFETCH(bool, normals);
        QFETCH(bool, colors);
        QFETCH(bool, quality);
        QFETCH(bool, faceColors);
        QTemporaryDir dir;
        const QString path = dir.filePath("mesh.ply");
        const PlyMeshData original = sampleMesh();

        // The mesh travels through a real file: write() puts it in the temporary folder and read()
        // fetches it by path.
        PlyWriter writer;
        PlyWriter::Options options;
        options.format = format;
        options.normals = normals;
        options.vertexColors = colors;
        options.vertexQuality = quality;
        options.faceColors = faceColors;
        // The empty comment has to survive as an entry of its own; the last check expects both
        // entries in this order.
        options.comments = {"round trip", ""};
        QVERIFY2(writer.write(path, original, options), qPrintable(writer.errorString()));

        PlyReader reader;
        PlyMeshData read;
        QVERIFY2(reader.read(path, read), qPrintable(reader.errorString()));
        QCOMPARE(read.positions, original.positions);
        QCOMPARE(read.faces, original.faces);
        // The sample mesh has all of these values, so a file written with an option off must come
        // back without them. The check catches values written against the options as well as
        // values lost.
        QCOMPARE(read.hasNormals(), normals);
        if (normals)
            QCOMPARE(read.normals, original.normals);
        QCOMPARE(read.hasVertexColors(), colors);
        if (colors)
            QCOMPARE(read.vertexColors, original.vertexColors);
        QCOMPARE(read.hasVertexQuality(), quality);
        if (quality)
            QCOMPARE(read.vertexQuality, original.vertexQuality);
        QCOMPARE(read.hasFaceColors(), faceColors);
        if (faceColors)
            QCOMPARE(read.faceColors, original.faceColors);
        QCOMPARE(bool(read.mask & PlyMask::VertexNormal), normals);
        QCOMPARE(bool(read.mask & PlyMask::FaceColor), faceColors);
        QCOMPARE(read.comments, (QList<QByteArray>{"round trip", ""}));
    }

    // Files as scanners write them: extra vertex properties (scalars and lists), extra
    // elements, double positions, float colours, other count and index types, polygons.
    void readsForeignLayouts_data()
    {
        // faceAndCornerValues_data() and triangleStrips_data() call this function for their own
        // tables, so a column or row added here reaches those tests as well.
        QTest::addColumn<PlyFormat>("format");
        QTest::newRow("ascii") << PlyFormat::Ascii;
        QTest::newRow("binary LE") << PlyFormat::BinaryLittleEndian;
        QTest::newRow("binary BE") << PlyFormat::BinaryBigEndian;
    }

    void readsForeignLayouts()
    {
        QFETCH(PlyFormat, format);
        // The tags list has 2, 0, 1 and 0 items, so the vertex records differ in length and the
        // fields behind it sit at no fixed offset. The first row reads x 0.1, confidence 7, y 0.2,
        // z 0.3, the colour 1, 0, 0.5, two tags of 9, intensity -5 and quality 0.25. In binary, a
        // wrong size for a skipped value would shift what follows it.
        const std::vector<Element> elements = {
            {"vertex",
             {{"double", "x", {}}, {"float", "confidence", {}}, {"double", "y", {}}, {"double", "z", {}},
              {"float", "red", {}}, {"float", "green", {}}, {"float", "blue", {}},
              {"float", "tags", "uchar"}, {"short", "intensity", {}}, {"float", "quality", {}}},
             {{0.1, 7, 0.2, 0.3, 1.0, 0.0, 0.5, 2, 9, 9, -5, 0.25},
              {1.1, 7, 1.2, 1.3, 0.0, 1.0, 0.0, 0, -6, 1.5},
              {2.1, 7, 2.2, 2.3, 0.2, 0.2, 0.2, 1, 3, 100, 2},
              {3.1, 7, 3.2, 3.3, 1.0, 1.0, 1.0, 0, 0, 3}},
             -1},
            {"edge", {{"int", "vertex1", {}}, {"int", "vertex2", {}}}, {{0, 1}, {1, 2}}, -1},
            {"face",
             {{"uchar", "flags", {}}, {"uint", "vertex_index", "ushort"}, {"float", "texcoord", "int"}},
             {{1, 4, 0, 1, 2, 3, 0}, {2, 3, 3, 2, 1, 2, 0.5, 0.5}},
             -1},
        };
        PlyReader reader;
        PlyMeshData mesh;
        const QByteArray data = file(format, elements);
        QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "scan.ply", mesh),
                 qPrintable(reader.errorString()));
        QCOMPARE(mesh.vertexCount(), std::size_t(4));
        QCOMPARE(mesh.positions[0], 0.1);
        // Index 10 is 3 * 3 + 1, the y of the fourth vertex. The comparison is exact because
        // positions are doubles both in this file and in the mesh.
        QCOMPARE(mesh.positions[10], 3.2);
        // The quad becomes two triangles around its first corner.
        QCOMPARE(mesh.faces, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
        // Float colours from 0 to 1 scale to bytes: 0.5 * 255 = 127.5 rounds up to 128, and 0.2
        // gives 51. The file has no alpha, so the fourth byte is 255.
        QCOMPARE(mesh.vertexColors, (std::vector<std::uint8_t>{255, 0, 128, 255, 0, 255, 0, 255,
                                                               51, 51, 51, 255, 255, 255, 255, 255}));
        QCOMPARE(mesh.vertexQuality, (std::vector<float>{0.25f, 1.5f, 2.0f, 3.0f}));
        QVERIFY(!mesh.hasNormals());
        QCOMPARE(mesh.mask & (PlyMask::VertexColor | PlyMask::VertexQuality | PlyMask::FaceIndex),
                 PlyMask::VertexColor | PlyMask::VertexQuality | PlyMask::FaceIndex);
    }

    void faceAndCornerValues_data() { readsForeignLayouts_data(); }

    void faceAndCornerValues()
    {
        // Vertex flags; face flags, quality, per-corner texture coordinates with a texture
        // number, per-corner colours. A quad shares its per-face values with both of its
        // triangles and hands each its own corners' values; the triangle's empty
        // coordinate list leaves its corners at the defaults.
        QFETCH(PlyFormat, format);
        // The first face row reads flags 0x20, the four corners 0 to 3, quality 1.5, eight
        // coordinates, texture number 2 and twelve colour values, three per corner. The second has
        // flags 0, the corners 0, 1 and 4, quality -2.5, no coordinates, texture number 0 and nine
        // colour values.
        const std::vector<Element> elements = {
            {"vertex",
             {{"float", "x", {}}, {"float", "y", {}}, {"float", "z", {}}, {"int", "flags", {}}},
             {{0, 0, 0, 0x21}, {1, 0, 0, 1}, {1, 1, 0, -1}, {0, 1, 0, 0}, {0.5, 0.5, 1, 0}},
             -1},
            {"face",
             {{"int", "flags", {}}, {"int", "vertex_indices", "uchar"}, {"float", "quality", {}},
              {"float", "texcoord", "uchar"}, {"int", "texnumber", {}}, {"float", "color", "uchar"}},
             {{0x20, 4, 0, 1, 2, 3, 1.5, 8, 0, 0, 1, 0, 1, 1, 0, 1, 2, 12, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1},
              {0, 3, 0, 1, 4, -2.5, 0, 0, 9, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
             -1},
        };
        PlyReader reader;
        PlyMeshData mesh;
        const QByteArray data = file(format, elements);
        QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "extras.ply", mesh),
                 qPrintable(reader.errorString()));
        const int reported = PlyMask::VertexFlags | PlyMask::FaceFlags | PlyMask::FaceQuality | PlyMask::WedgeColor
                             | PlyMask::WedgeTexCoord;
        // FaceColor is among the tested bits but not among the expected ones, so a reader that
        // took the per-corner color list for one colour per face would fail here.
        QCOMPARE(mesh.mask & (reported | PlyMask::FaceColor), reported);
        // The int -1 comes back with the same 32 bits as an unsigned value, 0xFFFFFFFF.
        QCOMPARE(mesh.vertexFlags, (std::vector<std::uint32_t>{0x21, 1, 0xFFFFFFFFu, 0, 0}));
        QCOMPARE(mesh.faces, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 4}));
        QCOMPARE(mesh.faceFlags, (std::vector<std::uint32_t>{0x20, 0x20, 0}));
        QCOMPARE(mesh.faceQuality, (std::vector<float>{1.5f, 1.5f, -2.5f}));
        // Six values per triangle. The quad's corners hold (0,0), (1,0), (1,1) and (0,1); its
        // second triangle uses corners 0, 2 and 3 and so gets (0,0), (1,1), (0,1). The texture
        // index below has one entry per triangle instead.
        QCOMPARE(mesh.wedgeTexCoords, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(mesh.wedgeTexIndex, (std::vector<std::int16_t>{2, 2, 0}));
        // Four bytes per corner, with alpha filled in as 255. The rows here are the triangles:
        // red, green, blue from the quad, then its red, blue, white, then the second face's red,
        // green, black.
        QCOMPARE(mesh.wedgeColors, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                              255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
                                                              255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
        QVERIFY(mesh.faceColors.empty());
    }

    void cornerListsOfAnotherLengthAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVector<double>>("row");
        // The row is a whole face record: the length 3, the corners 0, 1, 2, then the second
        // list's length and items. Three corners would need 6 coordinates, and this list has 5.
        QTest::newRow("five coordinates for three corners")
            << QByteArray("texcoord") << QVector<double>{3, 0, 1, 2, 5, 1, 1, 1, 1, 1};
        // Six values make two colours of three, where three corners need nine.
        QTest::newRow("two colours for three corners")
            << QByteArray("color") << QVector<double>{3, 0, 1, 2, 6, 0, 0, 0, 0, 0, 0};
        // A length of 200 still fits the uchar used for list lengths below, so the record is well
        // formed and merely longer than three corners need.
        QVector<double> longList{3, 0, 1, 2, 200};
        longList.insert(longList.end(), 200, 0.25);
        QTest::newRow("a list far longer than the corners") << QByteArray("color") << longList;
    }

    void cornerListsOfAnotherLengthAreLeftOut()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVector<double>, row);
        const std::vector<Element> elements = {
            xyzVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}),
            {"face", {{"int", "vertex_indices", "uchar"}, {"float", property, "uchar"}}, {std::vector<double>(row.begin(), row.end())}, -1}};
        for (PlyFormat format : {PlyFormat::Ascii, PlyFormat::BinaryLittleEndian, PlyFormat::BinaryBigEndian}) {
            PlyReader reader;
            PlyMeshData mesh;
            const QByteArray data = file(format, elements);
            QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "lists.ply", mesh),
                     qPrintable(reader.errorString()));
            QCOMPARE(mesh.faceCount(), std::size_t(1));
            // The face itself is kept. Its corner values fall back to the defaults: 3 corners * 2
            // zero coordinates, or 3 corners * 4 bytes of opaque white.
            if (property == "texcoord") {
                QCOMPARE(mesh.wedgeTexCoords, std::vector<float>(6, 0.0f));
            } else {
                QCOMPARE(mesh.wedgeColors, std::vector<std::uint8_t>(12, 255));
            }
        }
    }

    void triangleStrips_data() { readsForeignLayouts_data(); }

    void triangleStrips()
    {
        QFETCH(PlyFormat, format);
        // The list has nine entries, and -1 ends a strip. The first strip, 0 1 2 3, gives (0, 1,
        // 2) and then (1, 2, 3) with its first two corners swapped, (2, 1, 3), so that both
        // triangles face the same way.
        const std::vector<Element> elements = {
            xyzVertices({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}}),
            {"tristrips", {{"int", "vertex_indices", "int"}}, {{9, 0, 1, 2, 3, -1, 2, 3, 3, 4}}, -1}};
        const QByteArray data = file(format, elements);
        PlyReader reader;
        PlyMeshData mesh;
        QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "strips.ply", mesh),
                 qPrintable(reader.errorString()));
        // The second strip's repeated corner only turns it: (2, 3, 3) and (3, 3, 4) are left out.
        QCOMPARE(mesh.faces, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
        QVERIFY(mesh.mask & PlyMask::FaceIndex);

        std::vector<Element> bad = elements;
        // Position 0 of the row is the list length, so position 3 is the strip's third corner. The
        // file has five vertices, 0 to 4.
        bad[1].rows[0][3] = 17;
        const QByteArray broken = file(format, bad);
        QVERIFY(!reader.readBuffer(broken.constData(), std::size_t(broken.size()), "strips.ply", mesh));
        QVERIFY2(reader.errorString().contains("element 'tristrips' entry 0: vertex index 17 is out of range"),
                 qPrintable(reader.errorString()));
    }

    // Header details that must not disturb the data: CR LF line ends before binary data
    // whose first byte is itself a line-end character, empty comment lines, obj_info.
    void headerVariants_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QByteArray>("extraLines");
        QTest::addColumn<double>("firstByte");
        // 10 is LF and 13 is CR. A reader that skipped one more line-end character after the
        // header would lose the first flags byte and shift the values behind it.
        QTest::newRow("CRLF, data starts with LF") << QByteArray("\r\n") << QByteArray() << 10.0;
        QTest::newRow("CRLF, data starts with CR") << QByteArray("\r\n") << QByteArray() << 13.0;
        QTest::newRow("LF, data starts with CR") << QByteArray("\n") << QByteArray() << 13.0;
        // Covers a comment without text, one with just a trailing space, a blank line and an
        // obj_info line; header() puts them between the format line and the first element.
        QTest::newRow("empty comments") << QByteArray("\n") << QByteArray("comment\ncomment \n\nobj_info scanner 7\n") << 1.0;
        QTest::newRow("empty comments CRLF") << QByteArray("\r\n") << QByteArray("comment\r\nobj_info\r\n") << 10.0;
    }

    void headerVariants()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(QByteArray, extraLines);
        QFETCH(double, firstByte);
        std::vector<Element> elements = square();
        // The body has to begin with the chosen byte, so a uchar property goes in front of x. Its
        // value goes in front of each vertex row as well, which keeps columns and properties in
        // step.
        elements[0].properties.insert(elements[0].properties.begin(), Property{"uchar", "flags", {}});
        for (auto &row : elements[0].rows)
            row.insert(row.begin(), firstByte);
        // header() and body() are called separately because file() takes no line end or extra
        // lines.
        const QByteArray data = header(PlyFormat::BinaryLittleEndian, elements, lineEnd, extraLines)
                                + body(PlyFormat::BinaryLittleEndian, elements);
        PlyReader reader;
        PlyMeshData mesh;
        QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "crlf.ply", mesh),
                 qPrintable(reader.errorString()));
        QCOMPARE(mesh.positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        QCOMPARE(mesh.faces, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<PlyReader::Status>("status");
        QTest::addColumn<QString>("message");
        const auto LE = PlyFormat::BinaryLittleEndian;
        const auto BE = PlyFormat::BinaryBigEndian;
        const auto ASCII = PlyFormat::Ascii;
        const auto bad = PlyReader::Status::BadData;
        const auto badHeader = PlyReader::Status::BadHeader;

        QTest::newRow("empty") << QByteArray() << badHeader << "broken.ply: the file is empty";
        QTest::newRow("not ply") << QByteArray("solid cube\n") << badHeader << "not a PLY file";
        QTest::newRow("unknown format")
            << QByteArray("ply\nformat binary_middle_endian 1.0\nend_header\n") << badHeader
            << "broken.ply: header line 2: unknown format 'binary_middle_endian'";
        QTest::newRow("no format") << QByteArray("ply\nelement vertex 0\nend_header\n") << badHeader
                                   << "header line 3: the header has no 'format' line";
        QTest::newRow("no end_header") << QByteArray("ply\nformat ascii 1.0\nelement vertex 1\n") << badHeader
                                       << "the header has no 'end_header' line";
        // A list length needs an integer type, so float is refused here although it is a known
        // type for plain properties and list items.
        QTest::newRow("unknown list count type")
            << QByteArray("ply\nformat ascii 1.0\nelement face 1\nproperty list float int vertex_indices\nend_header\n3 0 0 0\n")
            << badHeader << "header line 4: unknown list count type 'float'";
        QTest::newRow("unknown list item type")
            << QByteArray("ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int128 vertex_indices\nend_header\n")
            << badHeader << "header line 4: unknown list item type 'int128'";
        QTest::newRow("unknown property type")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n") << badHeader
            << "header line 4: unknown property type 'half'";
        QTest::newRow("property before element")
            << QByteArray("ply\nformat ascii 1.0\nproperty float x\nend_header\n") << badHeader
            << "header line 3: a property before any element";
        QTest::newRow("negative count")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex -1\nproperty float x\nend_header\n") << badHeader
            << "element 'vertex' has an invalid count '-1'";
        // The number does not fit 64 bits, and the message has to quote it as written, not as a
        // wrapped value.
        QTest::newRow("count beyond 64 bits")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nend_header\n") << badHeader
            << "invalid count '99999999999999999999999'";

        std::vector<Element> huge = square();
        // This is the largest signed 64-bit number. Multiplied by the 12 bytes of a vertex it
        // would overflow 64 bits, so a bare product is no good measure here; the expected message
        // names the count in full.
        huge[0].declaredCount = qint64(0x7fffffffffffffffLL);
        QTest::newRow("huge vertex count") << file(LE, huge) << bad
                                           << "element 'vertex' (header line 3) declares 9223372036854775807 entries";
        std::vector<Element> hugeFaces = square();
        hugeFaces[1].declaredCount = 4000000000LL;
        QTest::newRow("huge face count") << file(BE, hugeFaces) << bad << "element 'face' (header line 7) declares 4000000000 entries";
        std::vector<Element> moreVertices = square();
        // Ten vertices need 120 bytes, while the body has 4 * 12 for vertices and 2 * 13 for
        // faces, 74 in total. Even with the bytes of the faces counted in, the data is too short.
        moreVertices[0].declaredCount = 10;
        QTest::newRow("count larger than data") << file(LE, moreVertices) << bad << "element 'vertex' (header line 3) declares 10 entries";
        QTest::newRow("count larger than data, ascii") << file(ASCII, huge) << bad << "declares 9223372036854775807 entries";

        std::vector<Element> quad = {xyzVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
                                     triangleFaces({{4, 0, 1, 2, 3}})};
        QByteArray truncated = file(LE, quad);
        // The quad takes 1 + 4 * 4 = 17 bytes. With two cut off its last index is incomplete, and
        // the error has to name the entry, not the declared count.
        truncated.chop(2);
        QTest::newRow("truncated inside a face") << truncated << bad << "element 'face' entry 0: the file ends too early";
        QByteArray truncatedAscii = file(ASCII, quad);
        // The text ends in a 3, a space and a line end, so cutting three characters removes
        // exactly the last index.
        truncatedAscii.chop(3);
        QTest::newRow("truncated ascii") << truncatedAscii << bad << "element 'face' entry 0: the file ends too early";

        const QList<PlyFormat> formats = {ASCII, LE, BE};
        for (PlyFormat f : formats) {
            const char *n = plyFormatName(f);
            std::vector<Element> badIndex = square();
            // Vertices are numbered 0 to 3, so 7 is out of range. The bad row is the second face,
            // which the message calls entry 1.
            badIndex[1].rows[1] = {3, 0, 2, 7};
            QTest::addRow("index too large %s", n) << file(f, badIndex) << bad
                                                   << "element 'face' entry 1: vertex index 7 is out of range (the file has 4 vertices)";
            std::vector<Element> negative = square();
            negative[1].rows[0] = {3, 0, -1, 2};
            QTest::addRow("negative index %s", n) << file(f, negative) << bad << "entry 0: vertex index -1 is out of range";
            std::vector<Element> twoCorners = square();
            // In binary the short face takes 9 bytes instead of 13, which makes 22 for the two
            // faces where triangles would need 26.
            twoCorners[1].rows[1] = {2, 0, 2};
            // Padding keeps the size check from catching the short face first.
            QTest::addRow("two corners %s", n) << file(f, twoCorners) + QByteArray(16, ' ') << bad
                                               << "entry 1: a face needs at least 3 corners, this one has 2";
        }
        std::vector<Element> uintIndex = square();
        uintIndex[1].properties[0].type = "uint";
        // As 32 bits this is the same pattern as the int -1; with the type uint the message has to
        // show the unsigned number.
        uintIndex[1].rows[0] = {3, 0, 4294967295.0, 2};
        QTest::newRow("uint index beyond range") << file(LE, uintIndex) << bad << "vertex index 4294967295 is out of range";

        QTest::newRow("not a number")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                          "end_header\n0 0 0\n1 abc 0\n")
            << bad << "element 'vertex' entry 1: 'abc' is not a valid number (data line 2)";
        // Here nan passes as a number and is refused as a position, which gives a different
        // message from the abc row above.
        QTest::newRow("position not finite")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                          "end_header\n0 0 0\n1 nan 0\n")
            << bad << "element 'vertex' entry 1: the position is not a finite number";
        QTest::newRow("vertex without z")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n")
            << bad << "element 'vertex' (header line 3) has no property 'z'";
        QTest::newRow("face without index list")
            << QByteArray("ply\nformat ascii 1.0\nelement face 1\nproperty uchar flags\nend_header\n0\n") << bad
            << "element 'face' (header line 3) has no 'vertex_indices' list";
        // The value is 2^32, one more than the largest that 32 bits hold.
        QTest::newRow("vertex flags beyond 32 bits")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                          "property float z\nproperty int flags\nend_header\n0 0 0 4294967296\n")
            << bad << "element 'vertex' entry 0: the flags are not a 32-bit integer";
        QTest::newRow("face flags not whole")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                          "property int flags\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0.5\n")
            << bad << "element 'face' entry 0: the flags are not a 32-bit integer";
        // The coordinate list is empty, so the face row ends in the length 0 and the number 40000.
        // The mesh keeps texture numbers as signed 16-bit values, which end at 32767.
        QTest::newRow("texture number out of range")
            << QByteArray("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                          "property list uchar float texcoord\nproperty int texnumber\nend_header\n"
                          "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0 40000\n")
            << bad << "element 'face' entry 0: texture number 40000 is out of range";
        // The face gets one empty row so that header() counts it. It is left out of body(), where
        // at() would throw on the empty row, and its bytes are appended by hand as hex.
        QTest::newRow("corner colour list beyond the data")
            << header(LE, {xyzVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                           {"face", {{"int", "vertex_indices", "uchar"}, {"float", "color", "int"}}, {{}}, -1}})
                   + body(LE, {xyzVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})})
                   + QByteArray::fromHex("03000000000100000002000000" "0094357700000000")
            << bad << "element 'face' entry 0: the file ends too early";
        // The values in the row are whole; the declared type float is what makes the reader refuse
        // them.
        QTest::newRow("float indices")
            << QByteArray("ply\nformat ascii 1.0\nelement face 1\nproperty list uchar float vertex_indices\nend_header\n3 0 0 0\n")
            << bad << "vertex indices of type 'float' are not integers";
    }

    void brokenFiles()
    {
        QFETCH(QByteArray, data);
        QFETCH(PlyReader::Status, status);
        QFETCH(QString, message);
        PlyReader reader;
        PlyMeshData mesh;
        mesh.positions = {1, 2, 3}; // a failed read must not leave old or partial data
        QVERIFY(!reader.readBuffer(data.constData(), std::size_t(data.size()), "broken.ply", mesh));
        QCOMPARE(reader.status(), status);
        // The name passed to readBuffer() has to stand in front of the message even though the
        // data came from memory.
        QVERIFY2(reader.errorString().startsWith("broken.ply: "), qPrintable(reader.errorString()));
        QVERIFY2(reader.errorString().contains(message), qPrintable(reader.errorString()));
        QCOMPARE(mesh.vertexCount(), std::size_t(0));
        QCOMPARE(mesh.faceCount(), std::size_t(0));
    }

    void progressStaysInRangeAndCanAbort_data()
    {
        // abortAfter is the number of progress calls that may return true: -1 lets the read
        // finish, and 0 stops it at the first call.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("abortAfter");
        QTest::newRow("runs through") << 3000 << -1;
        QTest::newRow("abort at once") << 3000 << 0;
        QTest::newRow("abort during faces") << 3000 << 5;
        // Enough records for the fixed-size decoding to run in ranges side by side.
        QTest::newRow("runs through, decoded in ranges") << 300000 << -1;
        QTest::newRow("abort during vertices, decoded in ranges") << 300000 << 3;
        QTest::newRow("abort during faces, decoded in ranges") << 300000 << 60;
    }

    void progressStaysInRangeAndCanAbort()
    {
        QFETCH(int, count);
        QFETCH(int, abortAfter);
        std::vector<std::vector<double>> vertices, faces;
        // Vertex i has x = i and face i has the corners i, i + 1 and i + 2, so a record in the
        // wrong place shows by its own values. That makes count - 2 faces, 2998 for 3000 vertices.
        for (int i = 0; i < count; ++i)
            vertices.push_back({double(i), 0, 0});
        for (int i = 0; i + 2 < count; ++i)
            faces.push_back({3, double(i), double(i + 1), double(i + 2)});
        const QByteArray data = file(PlyFormat::BinaryLittleEndian, {xyzVertices(vertices), triangleFaces(faces)});

        PlyReader reader;
        QList<int> positions;
        // The position is appended before the size is compared, so with abortAfter 5 the sixth
        // call returns false and asks the reader to stop.
        reader.setProgressCallback([&](int position, const char *) {
            positions.append(position);
            return abortAfter < 0 || positions.size() <= abortAfter;
        });
        PlyMeshData mesh;
        const bool ok = reader.readBuffer(data.constData(), std::size_t(data.size()), "p.ply", mesh);
        QCOMPARE(ok, abortAfter < 0);
        QVERIFY(!positions.isEmpty());
        // Positions may repeat but must not go back. The order is checked for aborted reads too,
        // on the calls made up to the stop.
        for (int i = 1; i < positions.size(); ++i)
            QVERIFY(positions[i] >= positions[i - 1]);
        QVERIFY(positions.last() <= 100);
        if (ok) {
            QCOMPARE(positions.last(), 100);
            QCOMPARE(mesh.faceCount(), std::size_t(count - 2));
            // Whole numbers up to 299999 are exact in a float, so the comparison needs no
            // tolerance although the file stores floats.
            QCOMPARE(mesh.positions[3 * std::size_t(count - 1)], double(count - 1));
            QCOMPARE(mesh.faces.back(), std::uint32_t(count - 1));
        } else {
            // An abort has a status of its own, apart from bad data, and must leave the mesh
            // empty.
            QCOMPARE(reader.status(), PlyReader::Status::Aborted);
            QCOMPARE(mesh.vertexCount(), std::size_t(0));
        }
    }

    /// Large files are decoded in ranges side by side: what the reader reports and keeps
    /// must still be what reading in order gives.
    void largeFilesDecodedInRangesReadAsInOrder_data()
    {
        // An empty message marks a read that has to succeed, and a quadAt of -1 leaves the
        // triangles as they are.
        QTest::addColumn<QList<int>>("badPositions");
        QTest::addColumn<QList<int>>("badIndices");
        QTest::addColumn<int>("quadAt");
        QTest::addColumn<QString>("message");
        // The two bad records lie 99999 entries apart, so they can fall into different ranges.
        // Whichever range meets its error first, the lower entry is the one to be named.
        QTest::newRow("two bad positions: the first is named")
            << QList<int>{250000, 150001} << QList<int>{} << -1
            << "element 'vertex' entry 150001: the position is not a finite number";
        QTest::newRow("two bad indices: the first is named")
            << QList<int>{} << QList<int>{250000, 70000} << -1 << "element 'face' entry 70000: vertex index";
        QTest::newRow("a quad halfway: the rest is read on") << QList<int>{} << QList<int>{} << 150000 << QString();
    }
    void largeFilesDecodedInRangesReadAsInOrder()
    {
        QFETCH(QList<int>, badPositions);
        QFETCH(QList<int>, badIndices);
        QFETCH(int, quadAt);
        QFETCH(QString, message);
        const int count = 300000;
        std::vector<std::vector<double>> vertices, faces;
        for (int i = 0; i < count; ++i)
            vertices.push_back({double(i), 1, 2});
        for (int i = 0; i + 2 < count; ++i)
            faces.push_back({3, double(i), double(i + 1), double(i + 2)});
        for (int at : badPositions)
            vertices[std::size_t(at)][1] = std::numeric_limits<double>::infinity();
        // Adding count puts the second corner out of range: face 70000 gets the index 370000 while
        // the file has 300000 vertices.
        for (int at : badIndices)
            faces[std::size_t(at)][2] = double(count + at);
        if (quadAt >= 0)
            faces[std::size_t(quadAt)] = {4, double(quadAt), double(quadAt + 1), double(quadAt + 2), double(quadAt + 3)};
        const QByteArray data = file(PlyFormat::BinaryLittleEndian, {xyzVertices(vertices), triangleFaces(faces)});
        PlyReader reader;
        PlyMeshData mesh;
        const bool ok = reader.readBuffer(data.constData(), std::size_t(data.size()), "big.ply", mesh);
        if (!message.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(reader.errorString().contains(message), qPrintable(reader.errorString()));
            QCOMPARE(mesh.faceCount(), std::size_t(0));
            return;
        }
        QVERIFY2(ok, qPrintable(reader.errorString()));
        // The quad becomes two triangles; every other face keeps its place and corners.
        QCOMPARE(mesh.faceCount(), std::size_t(count - 2 + 1));
        // With the quad at 150000, index 149999 is the last face before it and 150002 the first
        // after its two triangles. Both, like the first and the last face, have three consecutive
        // corners; the quad's second triangle (150000, 150002, 150003) does not, so it is not in
        // the list. quadAt must not be -1 here, since the conversions to std::size_t would wrap;
        // the rows with -1 have returned above.
        for (std::size_t f : {std::size_t(0), std::size_t(quadAt - 1), std::size_t(quadAt + 2), mesh.faceCount() - 1}) {
            const std::uint32_t corner = mesh.faces[3 * f];
            QCOMPARE(mesh.faces[3 * f + 1], corner + 1);
            QCOMPARE(mesh.faces[3 * f + 2], corner + 2);
        }
        QCOMPARE(mesh.faces[3 * std::size_t(quadAt)], std::uint32_t(quadAt));
        QCOMPARE(mesh.positions[3 * std::size_t(count - 1)], double(count - 1));
    }

    /// A file in the common layout goes to a sink record by record; whatever the file, the
    /// sink ends holding what the arrays would, or nothing, and the read ends as it would.
    void aSinkGetsWhatTheArraysWouldHold_data()
    {
        // taken tells whether the sink should hold the mesh at the end. It is false for failed
        // reads and also for files that read well but arrive in the plain arrays, such as the
        // big-endian square.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("abortAfter");
        QTest::addColumn<bool>("taken");
        const auto LE = PlyFormat::BinaryLittleEndian;
        QTest::newRow("positions and triangles") << file(LE, square()) << -1 << true;
        // Mixes a double y with float x and z, adds a confidence property the mesh has no place
        // for, and gives colours without alpha. Normals, colours, quality and flags together
        // exercise the optional pointers that putVertices() checks.
        const Element everything{"vertex",
                                 {{"float", "x", {}}, {"double", "y", {}}, {"float", "z", {}}, {"float", "confidence", {}},
                                  {"float", "nx", {}}, {"float", "ny", {}}, {"float", "nz", {}}, {"uchar", "red", {}},
                                  {"uchar", "green", {}}, {"uchar", "blue", {}}, {"float", "quality", {}},
                                  {"int", "flags", {}}},
                                 {{0, 0, 0, 9, 0, 0, 1, 10, 20, 30, 0.5, 3}, {1, 0, 0, 9, 0, 1, 0, 40, 50, 60, 1.5, -1},
                                  {1, 1, 0, 9, 1, 0, 0, 70, 80, 90, 2.5, 0}},
                                 -1};
        QTest::newRow("every vertex value, no alpha") << file(LE, {everything, triangleFaces({{3, 0, 1, 2}})}) << -1
                                                      << true;
        // Without a face element there are no triangles to hand over, and the sink still has to
        // take the vertices.
        QTest::newRow("vertices only") << file(LE, {xyzVertices({{1, 2, 3}})}) << -1 << true;
        std::vector<std::vector<double>> vertices, faces;
        const int count = 300000;
        for (int i = 0; i < count; ++i)
            vertices.push_back({double(i), 1, 2});
        for (int i = 0; i + 2 < count; ++i)
            faces.push_back({3, double(i), double(i + 1), double(i + 2)});
        QTest::newRow("decoded in ranges") << file(LE, {xyzVertices(vertices), triangleFaces(faces)}) << -1 << true;
        // The 61st progress call stops this read, and took() must then be false.
        QTest::newRow("aborted during faces") << file(LE, {xyzVertices(vertices), triangleFaces(faces)}) << 60 << false;
        std::vector<std::vector<double>> withQuad = faces;
        // A single face with four corners is enough to keep the mesh out of the sink. The read
        // itself succeeds, so the arrays in rest must hold everything, with the quad split in two.
        withQuad[150000] = {4, 150000, 150001, 150002, 150003};
        QTest::newRow("a quad halfway") << file(LE, {xyzVertices(vertices), triangleFaces(withQuad)}) << -1 << false;
        std::vector<std::vector<double>> badIndex = faces;
        // count itself is the smallest index out of range, as the vertices run from 0 to count -
        // 1.
        badIndex[250000][2] = count;
        QTest::newRow("a bad index") << file(LE, {xyzVertices(vertices), triangleFaces(badIndex)}) << -1 << false;
        std::vector<std::vector<double>> badPosition = vertices;
        badPosition[200000][0] = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("a position not finite") << file(LE, {xyzVertices(badPosition), triangleFaces(faces)}) << -1
                                               << false;
        QByteArray longComments;
        // A line is 65 bytes long, so 2000 of them make 130000 bytes, well past the 65536 that the
        // test below takes as the first read.
        for (int line = 0; line < 2000; ++line)
            longComments += "comment a header longer than the reader's first read of the file\n";
        QTest::newRow("a header longer than the first read")
            << header(LE, square(), "\n", longComments) + body(LE, square()) << -1 << true;
        QByteArray truncated = file(LE, square());
        // A triangle takes 13 bytes. Cutting five removes its last index and one byte of the index
        // before.
        truncated.chop(5);
        QTest::newRow("truncated") << truncated << -1 << false;
        QTest::newRow("big endian") << file(PlyFormat::BinaryBigEndian, square()) << -1 << false;
        QTest::newRow("ascii") << file(PlyFormat::Ascii, square()) << -1 << false;
        // The red byte behind the list makes the face record more than a count and three corners,
        // so the file goes to the arrays.
        Element coloured{"face", {{"int", "vertex_indices", "uchar"}, {"uchar", "red", {}}}, {{3, 0, 1, 2, 9}}, -1};
        QTest::newRow("faces with a value of their own") << file(LE, {square()[0], coloured}) << -1 << false;
        // The elements of the same name are read as one run of three vertices, but into the arrays
        // and not into the sink.
        QTest::newRow("two vertex elements")
            << file(LE, {xyzVertices({{0, 0, 0}, {1, 0, 0}}), xyzVertices({{1, 1, 0}}), triangleFaces({{3, 0, 1, 2}})})
            << -1 << false;
    }
    void aSinkGetsWhatTheArraysWouldHold()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, abortAfter);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ply");
        QVERIFY(save(path, data));
        PlyReader plain;
        auto calls = std::make_shared<int>(0);
        // The plain reader and the later ones have counters of their own, so one read does not use
        // up another's calls. The counter moves when abortAfter is 0 or more, since || stops at a
        // true left side; with 60, the first 60 calls return true.
        plain.setProgressCallback([calls, abortAfter](int, const char *) { return abortAfter < 0 || ++*calls <= abortAfter; });
        PlyMeshData expected;
        // The path serves as the name here, so error texts begin alike whether the bytes come from
        // memory or from the file. This read sets the result that both sink reads have to match.
        const bool ok = plain.readBuffer(data.constData(), std::size_t(data.size()), path, expected);
        // From memory, and from the file: large files are read in parts side by side, and
        // the sink is told the header's counts while the rest is read.
        for (const bool fromFile : {false, true}) {
            PlyReader sunk;
            auto sunkCalls = std::make_shared<int>(0);
            sunk.setProgressCallback(
                [sunkCalls, abortAfter](int, const char *) { return abortAfter < 0 || ++*sunkCalls <= abortAfter; });
            PlyMeshData rest;
            RecordingSink sink;
            const bool sunkOk = fromFile ? sunk.read(path, rest, &sink)
                                         : sunk.readBuffer(data.constData(), std::size_t(data.size()), path, rest, &sink);
            QCOMPARE(sunkOk, ok);
            compareSunk(sunk, plain, sink, rest, expected, taken);
            // A failed check inside compareSunk() ends that function but not this one, so the loop
            // has to stop here by itself.
            if (QTest::currentTestFailed())
                return;
            if (fromFile) {
                // Told ahead exactly when the header is in the layout, its counts fit the file
                // and it came with the first part read.
                const bool headerInFirstRead = data.indexOf("end_header") < 65536;
                // compareSunk() has already checked that begun is at most 1, so this asks for one
                // expect() per begin(). With the 130000 bytes of comments the end of the header
                // lies past the first read, and no call may come.
                QCOMPARE(sink.expected, headerInFirstRead ? sink.begun : 0);
                if (sink.expected)
                    QVERIFY(sink.expectedBeforeBegin);
                if (sink.expected && taken) {
                    QCOMPARE(sink.expectedCounts.first, expected.vertexCount());
                    QCOMPARE(sink.expectedCounts.second, expected.faceCount());
                }
            } else {
                // From memory the whole file is there at once, so the sink must not be told ahead.
                QCOMPARE(sink.expected, 0);
            }
        }
    }

    void headerCountsSplitElements()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("split.ply");
        std::vector<Element> elements = {xyzVertices({{0, 0, 0}, {1, 0, 0}}), xyzVertices({{1, 1, 0}}),
                                         triangleFaces({{3, 0, 1, 2}})};
        QVERIFY(save(path, file(PlyFormat::Ascii, elements)));
        PlyReader reader;
        PlyHeader h;
        // readHeader() gives the counts without a mesh. totalCount() adds up the elements of the
        // same name, here 2 + 1 = 3 vertices.
        QVERIFY(reader.readHeader(path, h));
        QCOMPARE(h.totalCount("vertex"), std::uint64_t(3));
        QCOMPARE(h.totalCount("face"), std::uint64_t(1));
        PlyMeshData mesh;
        QVERIFY2(reader.read(path, mesh), qPrintable(reader.errorString()));
        // The vertices of both elements form one array in file order. The face's index 2 means the
        // single vertex of the second element, so indices count across elements.
        QCOMPARE(mesh.positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    }

    void splitFaceElementsKeepOneColourPerFace_data()
    {
        QTest::addColumn<PlyFormat>("format");
        QTest::addColumn<bool>("polygons");
        QTest::newRow("binary LE, triangles") << PlyFormat::BinaryLittleEndian << false;
        QTest::newRow("binary LE, polygons") << PlyFormat::BinaryLittleEndian << true;
        QTest::newRow("binary BE, triangles") << PlyFormat::BinaryBigEndian << false;
        QTest::newRow("ascii, polygons") << PlyFormat::Ascii << true;
    }

    void splitFaceElementsKeepOneColourPerFace()
    {
        // Two elements named "face", the first with colours, the second without (plain
        // triangles, which binary files read on a fast path, or polygons): every face still
        // gets one colour, the uncoloured ones white.
        QFETCH(PlyFormat, format);
        QFETCH(bool, polygons);
        // The row reads the corners 0, 1, 2, the colour 10, 20, 30, quality 7.5 and a list of six
        // coordinates, all 1. Alpha is not declared.
        const Element coloured{"face",
                               {{"int", "vertex_indices", "uchar"}, {"uchar", "red", {}}, {"uchar", "green", {}},
                                {"uchar", "blue", {}}, {"float", "quality", {}}, {"float", "texcoord", "uchar"}},
                               {{3, 0, 1, 2, 10, 20, 30, 7.5, 6, 1, 1, 1, 1, 1, 1}},
                               -1};
        const Element plain = polygons ? triangleFaces({{4, 0, 1, 2, 3}, {4, 3, 2, 1, 0}})
                                       : triangleFaces({{3, 0, 2, 3}, {3, 1, 2, 3}});
        const std::vector<Element> elements = {xyzVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), coloured,
                                               plain};
        const QByteArray data = file(format, elements);
        PlyReader reader;
        PlyMeshData mesh;
        QVERIFY2(reader.readBuffer(data.constData(), std::size_t(data.size()), "split.ply", mesh),
                 qPrintable(reader.errorString()));
        // One coloured triangle and two quads split in two make 1 + 4 = 5 faces; with plain
        // triangles it is 1 + 2 = 3.
        const std::size_t faces = polygons ? 5 : 3;
        QCOMPARE(mesh.faceCount(), faces);
        QCOMPARE(mesh.faceColors.size(), faces * 4);
        QCOMPARE(mesh.faceColors[0], std::uint8_t(10));
        QCOMPARE(mesh.faceColors[2], std::uint8_t(30));
        // Colours take four bytes per face, so byte 4 is where the second face begins. From there
        // on every byte has to be the 255 of opaque white.
        for (std::size_t i = 4; i < mesh.faceColors.size(); ++i)
            QCOMPARE(mesh.faceColors[i], std::uint8_t(255));
        // The other per-face arrays, too, hold one record per face.
        std::vector<float> quality(faces, 0.0f);
        quality[0] = 7.5f;
        QCOMPARE(mesh.faceQuality, quality);
        std::vector<float> coordinates(faces * 6, 0.0f);
        // The first six values are the three corners of the first face. The faces from the second
        // element have no coordinates and stay at 0.
        std::fill(coordinates.begin(), coordinates.begin() + 6, 1.0f);
        QCOMPARE(mesh.wedgeTexCoords, coordinates);
        // Neither face element declares a texture number, yet the index array has to hold one
        // entry per face to stay in step with the coordinates.
        QCOMPARE(mesh.wedgeTexIndex.size(), faces);
    }

    void missingFileNamesTheFile()
    {
        PlyReader reader;
        PlyMeshData mesh;
        // The folder does not exist, so the read ends at opening the file, with a status that sets
        // it apart from a bad header or bad data.
        QVERIFY(!reader.read("/nonexistent/folder/jaw.ply", mesh));
        QCOMPARE(reader.status(), PlyReader::Status::CannotOpen);
        QVERIFY(reader.errorString().startsWith("/nonexistent/folder/jaw.ply: cannot open the file"));
    }

    void nonAsciiFileNames()
    {
        QTemporaryDir dir;
        // The name is spelled in UTF-8 byte escapes, so it does not depend on the encoding of the
        // source file. Writer and reader both have to keep it whole for the second call to find
        // the file.
        const QString path = dir.filePath(QString::fromUtf8("Unterkiefer-\xc3\xa4\xc3\xb6\xc3\x9f-\xe6\xad\xaf.ply"));
        PlyWriter writer;
        QVERIFY2(writer.write(path, sampleMesh(), PlyWriter::Options()), qPrintable(writer.errorString()));
        PlyReader reader;
        PlyMeshData mesh;
        QVERIFY2(reader.read(path, mesh), qPrintable(reader.errorString()));
        QCOMPARE(mesh.faceCount(), std::size_t(3));
    }

    void failedWriteKeepsTheOldFile()
    {
        PlyWriter writer;
        // The file cannot be created because its folder is missing. write() has to return false
        // and put the path in front of the reason.
        QVERIFY(!writer.write("/nonexistent/folder/out.ply", sampleMesh(), PlyWriter::Options()));
        QVERIFY(writer.errorString().startsWith("/nonexistent/folder/out.ply: cannot create the file"));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPlyCodec)
#include "tst_plycodec.moc"
