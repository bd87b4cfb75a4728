/*
 * Tests how a mesh is written to and read back from a binary model entry. An entry starts with two
 * little-endian 32-bit counts, followed by 52 bytes per vertex, 40 per face and, if the mesh has
 * face colours, 4 more per face. The save and load helpers run the writer and the reader, header
 * first and body second, over a buffer or a device that cannot seek. Other helpers assemble
 * entries byte by byte, so that damaged ones can be fed to the reader, which must refuse them and
 * leave the target mesh alone.
 */
#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/mesh/MeshEntry.h"
#include "kernel/util/Logger.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <limits>

using namespace qel::scene;
using namespace meshtest;

namespace {

/// A device that can only be read front to back and cannot tell its size, as some
/// archive readers are.
class SequentialBytes : public QIODevice
{
public:
    explicit SequentialBytes(const QByteArray &data) : m_Data(data) {}
    bool isSequential() const override { return true; }
    // The base class counts bytes it has already read ahead into its own buffer; these are past
    // m_Offset but not yet handed to the caller.
    qint64 bytesAvailable() const override { return m_Data.size() - m_Offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Clamping to what is left keeps the copy inside the array and yields 0 at the end of the
        // data.
        const qint64 n = qMin(maxSize, qint64(m_Data.size()) - m_Offset);
        std::memcpy(data, m_Data.constData() + m_Offset, size_t(n));
        m_Offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_Data;
    qint64 m_Offset = 0;
};

CMeshO cube()
{
    CMeshO m = build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
                     {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                      1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        // These are not the cube's real normals. The reader can only return them by loading what
        // was stored, as recomputing would give other values, and 1/3 and -0.0 show up any loss of
        // bits.
        m.vert[i].N() = Point3d(0.5, -0.25, double(i));
        m.vert[i].SetFlags(std::uint32_t(0x100 * (i % 2)));
    }
    for (std::size_t i = 0; i < m.face.size(); ++i) {
        m.face[i].N() = Point3d(double(i), 1.0 / 3.0, -0.0);
        m.face[i].SetFlags(i == 3 ? std::uint32_t(CFaceO::FACESELECTION) : 0u);
    }
    return m;
}

// A wrong result only logs a warning here, so the callers' checks on the returned bytes are what
// makes a test fail.
QByteArray save(const CMeshO &m, MeshEntry::WriteResult expected = MeshEntry::WriteResult::Written)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    bool abort = false;
    const auto result = MeshEntry::write(buffer, m, abort);
    if (result != expected)
        qWarning("unexpected write result %d", int(result));
    return buffer.data();
}

// The body is read from where the header left the device, with the counts taken from that header;
// if the header is refused, the mesh is never passed on.
bool load(const QByteArray &bytes, CMeshO &m, QString *error = nullptr, bool sequential = false)
{
    std::unique_ptr<QIODevice> device;
    if (sequential) {
        device = std::make_unique<SequentialBytes>(bytes);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        device = std::move(buffer);
    }
    device->open(QIODevice::ReadOnly);
    MeshEntry::Header header;
    if (!MeshEntry::readHeader(*device, header, error))
        return false;
    return MeshEntry::readBody(*device, header, m, error);
}

// Compares memory rather than values, so -0.0 and 0.0 count as different.
bool sameBits(const Point3d &a, const Point3d &b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0;
}

// The counts are written as given and not checked against the records, which lets a test announce
// more than it supplies.
QByteArray entry(quint32 v, quint32 f, const QByteArray &records)
{
    QByteArray out(8, '\0');
    qToLittleEndian(v, out.data());
    qToLittleEndian(f, out.data() + 4);
    return out + records;
}

// The position takes bytes 0 to 23, the normal (0, 0, 1) bytes 24 to 47 and the flags the last
// four. Each double goes through an integer of the same bits so that the byte order is fixed
// whatever the machine.
QByteArray vertexRecord(double x, double y, double z, quint32 flags = 0)
{
    char rec[52] = {};
    const double values[6] = {x, y, z, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        quint64 bits;
        std::memcpy(&bits, &values[i], 8);
        qToLittleEndian(bits, rec + 8 * i);
    }
    qToLittleEndian(flags, rec + 48);
    return QByteArray(rec, 52);
}

// Three corner indices fill bytes 0 to 11 and the flags start at 36; the 24 bytes between them,
// the face normal, stay zero.
QByteArray faceRecord(quint32 a, quint32 b, quint32 c, quint32 flags = 0)
{
    char rec[40] = {};
    qToLittleEndian(a, rec);
    qToLittleEndian(b, rec + 4);
    qToLittleEndian(c, rec + 8);
    qToLittleEndian(flags, rec + 36);
    return QByteArray(rec, 40);
}

QByteArray triangleRecords()
{
    return vertexRecord(0, 0, 0) + vertexRecord(1, 0, 0) + vertexRecord(0, 1, 0) + faceRecord(0, 1, 2);
}

} // namespace

class TestMeshEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryNameIsTheDigestOfTheElementName();
    void cubeSizes();
    void roundTripIsBitForBit_data();
    void roundTripIsBitForBit();
    void deletedVerticesAreLeftOutAndIndicesCompacted();
    void deletedFacesTravelWithTheirFlag();
    void facesOnDeletedVerticesAreSkipped();
    void abortStopsWriting();
    void emptyEntryGivesAnEmptyMesh();
    void brokenEntries_data();
    void brokenEntries();

private:
    // Not owned: the logger holds the sink, and the pointer is good only as long as it does.
    qel::log::CapturingLogSink *m_Log = nullptr;
};

void TestMeshEntry::initTestCase()
{
    auto sink = std::make_unique<qel::log::CapturingLogSink>();
    // The address has to be taken before the move, which leaves the local pointer empty.
    m_Log = sink.get();
    qel::log::Logger::getInstance()->addSink(std::move(sink));
}

void TestMeshEntry::entryNameIsTheDigestOfTheElementName()
{
    // A fixed string pins the exact path, so a change in how names are formed fails here even if
    // it is consistent with itself.
    QCOMPARE(MeshEntry::entryName("abc"), QString("models/900150983cd24fb0d6963f7d28e17f72.qelmodel"));
    QCOMPARE(MeshEntry::entryName("Upper jaw"), MeshEntry::entryName("Upper jaw"));
    QVERIFY(MeshEntry::entryName("Upper jaw") != MeshEntry::entryName("Lower jaw"));
}

void TestMeshEntry::cubeSizes()
{
    CMeshO m = cube();
    // 8 + 8 * 52 + 12 * 40 = 904 bytes; colours add 12 * 4 = 48.
    QCOMPARE(save(m).size(), 904);
    m.enableFaceColor();
    QCOMPARE(save(m).size(), 952);
}

void TestMeshEntry::roundTripIsBitForBit_data()
{
    QTest::addColumn<bool>("colours");
    QTest::addColumn<bool>("sequential");
    QTest::newRow("plain") << false << false;
    QTest::newRow("with face colours") << true << false;
    // Colours are combined with the sequential device so that the optional block behind the faces
    // has to be found there as well.
    QTest::newRow("from a sequential device") << true << true;
}

void TestMeshEntry::roundTripIsBitForBit()
{
    QFETCH(bool, colours);
    QFETCH(bool, sequential);
    CMeshO m = cube();
    // The smallest subnormal, a negative zero and a value near the top of the range would each be
    // changed by a detour through text or float.
    m.vert[5].P() = Point3d(std::numeric_limits<double>::denorm_min(), -0.0, 1e308);
    if (colours) {
        m.enableFaceColor();
        for (std::size_t i = 0; i < m.face.size(); ++i)
            m.face[i].SetC(Color4b(std::uint8_t(i), 200, std::uint8_t(255 - i), std::uint8_t(i * 7)));
    }
    CMeshO back;
    QString error;
    QVERIFY2(load(save(m), back, &error, sequential), qPrintable(error));
    QCOMPARE(back.vert.size(), m.vert.size());
    QCOMPARE(back.face.size(), m.face.size());
    QCOMPARE(back.vn, 8);
    QCOMPARE(back.fn, 12);
    QCOMPARE(back.hasFaceColor(), colours);
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        QVERIFY(sameBits(back.vert[i].P(), m.vert[i].P()));
        QVERIFY(sameBits(back.vert[i].N(), m.vert[i].N()));
        QCOMPARE(back.vert[i].Flags(), m.vert[i].Flags());
    }
    QCOMPARE(cornerIndices(back), cornerIndices(m));
    for (std::size_t i = 0; i < m.face.size(); ++i) {
        QVERIFY(sameBits(back.face[i].N(), m.face[i].N()));
        QCOMPARE(back.face[i].Flags(), m.face[i].Flags());
        QCOMPARE(back.face[i].C(), m.face[i].C());
        QCOMPARE(back.face[i].container(), &back);
    }
    // Adjacency and the box are rebuilt: the cube is closed.
    QVERIFY(back.hasFFAdjacency());
    for (const CFaceO &f : back.face)
        for (int j = 0; j < 3; ++j)
            QVERIFY(f.FFp(j) != &f && f.FFp(j) != nullptr);
    for (const CVertexO &v : back.vert)
        QCOMPARE(fanOf(back, v), facesUsing(back, v));
    // The largest z is the one given to vertex 5, so the box was computed from the loaded
    // positions.
    QCOMPARE(back.bbox.max, Point3d(1, 1, 1e308));
}

void TestMeshEntry::deletedVerticesAreLeftOutAndIndicesCompacted()
{
    // Deleting vertices 0 and 1 shifts the others down by two, so corners 2, 3, 4 are stored as 0,
    // 1, 2.
    CMeshO m = build({7, 7, 7, 8, 8, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 3, 4, 4, 3, 2});
    m.deleteVertex(m.vert[0]);
    m.deleteVertex(m.vert[1]);
    const QByteArray bytes = save(m);
    QCOMPARE(bytes.size(), 8 + 3 * 52 + 2 * 40);
    CMeshO back;
    QVERIFY(load(bytes, back));
    QCOMPARE(back.vn, 3);
    QCOMPARE(cornerIndices(back), (QVector<int>{0, 1, 2, 2, 1, 0}));
    QCOMPARE(back.vert[0].P(), Point3d(0, 0, 0));
    // The box holds only what was written.
    QCOMPARE(back.bbox.max, Point3d(1, 1, 0));
}

void TestMeshEntry::deletedFacesTravelWithTheirFlag()
{
    // Unlike a deleted vertex, a deleted face keeps its record, so both faces come back and only
    // the live count tells them apart.
    CMeshO m = quad();
    m.deleteFace(m.face[0]);
    CMeshO back;
    QVERIFY(load(save(m), back));
    QCOMPARE(back.face.size(), std::size_t(2));
    QVERIFY(back.face[0].IsD());
    QCOMPARE(back.fn, 1);
    // A deleted face takes no part in adjacency.
    QCOMPARE(back.face[1].FFp(0), &back.face[1]);
}

void TestMeshEntry::facesOnDeletedVerticesAreSkipped()
{
    // Vertex 2 is corner 2 of the first face and corner 0 of the second, and the expected warnings
    // name these corner positions, not the vertex. Only the third face is written, its corner 3
    // becoming 2.
    CMeshO m = build({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 3, 1, 0, 1, 3});
    m.enableFaceColor();
    m.face[0].SetC(Color4b(1, 1, 1, 1));
    m.face[1].SetC(Color4b(2, 2, 2, 2));
    m.face[2].SetC(Color4b(3, 3, 3, 3));
    m.deleteVertex(m.vert[2]);
    // The sink is shared by all tests of the class, so earlier messages must go before this one's
    // are checked.
    m_Log->clear();
    const QByteArray bytes = save(m);
    QVERIFY(m_Log->contains("vert 2 is deleted!", qel::log::Warning));
    QVERIFY(m_Log->contains("vert 0 is deleted!", qel::log::Warning));
    QVERIFY(!m_Log->contains("vert 1 is deleted!"));
    // Header and colour block follow the one face that was written.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData()), 3u);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), 1u);
    QCOMPARE(bytes.size(), 8 + 3 * 52 + 40 + 4);
    CMeshO back;
    QVERIFY(load(bytes, back));
    QCOMPARE(cornerIndices(back), (QVector<int>{0, 1, 2}));
    QCOMPARE(back.face[0].C(), Color4b(3, 3, 3, 3));
}

void TestMeshEntry::abortStopsWriting()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const bool abort = true;
    QCOMPARE(MeshEntry::write(buffer, cube(), abort), MeshEntry::WriteResult::Aborted);
}

void TestMeshEntry::emptyEntryGivesAnEmptyMesh()
{
    CMeshO empty;
    const QByteArray bytes = save(empty);
    QCOMPARE(bytes.size(), 8);
    // Starting from a filled mesh shows that loading replaces the old content instead of adding to
    // it.
    CMeshO back = quad();
    QVERIFY(load(bytes, back));
    QVERIFY(back.isEmpty());
    QCOMPARE(back.vn, 0);
    QVERIFY(back.bbox.IsNull());
}

void TestMeshEntry::brokenEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    // The intact entry is 204 bytes long: 8 for the header, 156 for the vertices and 40 for the
    // face.
    const QByteArray good = entry(3, 1, triangleRecords());
    QTest::newRow("nothing at all") << QByteArray() << "shorter than its header";
    QTest::newRow("half a header") << good.left(5) << "shorter than its header";
    QTest::newRow("cut inside the vertices") << good.left(8 + 52 + 10) << "announces 3 vertices";
    QTest::newRow("cut inside the faces") << good.left(good.size() - 1) << "announces 3 vertices";
    QTest::newRow("more vertices announced than stored")
        << entry(4, 1, triangleRecords()) << "announces 4 vertices";
    // At 52 bytes a vertex the announced size is far beyond 32 bits, so a product taken in 32 bits
    // would wrap around to a wrong length.
    QTest::newRow("huge counts") << entry(0xFFFFFFFFu, 0xFFFFFFFFu, triangleRecords())
                                 << "announces 4294967295 vertices";
    // The reported size leaves out the header: 196 bytes of records and 3 more. Four extra bytes
    // would have been the colour of the one face.
    QTest::newRow("trailing bytes that are no colour block")
        << good + QByteArray(3, '\x01') << "holds 199 bytes";
    // Valid corners are 0 to 2, so 3 is the first one out of range; the length is right and only
    // the index check can catch it.
    QTest::newRow("corner index equal to the vertex count")
        << entry(3, 1, triangleRecords().left(3 * 52) + faceRecord(0, 3, 1)) << "refers to vertex 3";
    QTest::newRow("corner index far out")
        << entry(3, 1, triangleRecords().left(3 * 52) + faceRecord(0xFFFFFFFFu, 1, 2))
        << "refers to vertex 4294967295";
    // The length fits the counts here too, but with no vertices even index 0 is out of range.
    QTest::newRow("faces without vertices") << entry(0, 1, faceRecord(0, 0, 0)) << "refers to vertex 0";
}

void TestMeshEntry::brokenEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    // Each pass gets a fresh target and error text, so nothing left by the buffer run can make the
    // sequential one pass.
    for (bool sequential : {false, true}) {
        CMeshO target = quad();
        QString error;
        QVERIFY(!load(bytes, target, &error, sequential));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The target is untouched, not half built.
        QCOMPARE(target.vn, 4);
        QCOMPARE(cornerIndices(target), (QVector<int>{0, 1, 2, 0, 2, 3}));
    }
}

QTEST_GUILESS_MAIN(TestMeshEntry)
#include "tst_meshEntry.moc"
