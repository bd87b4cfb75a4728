/*
 * Saves a small mesh with deleted elements through the Exporter, whose PLY writer comes from a
 * plugin, and checks the file both as raw header text and through PlyReader. The Exporter is a
 * singleton shared by the tests: initTestCase() loads the plugin that the later slots rely on, and
 * cleanupTestCase() destroys the instance. Warnings are collected in g_Warnings, which is emptied
 * before each test so that counts and first entries belong to that test alone.
 */
#include "kernel/branwick/Exporter.h"
#include "kernel/branwick/Saver.h"
#include "kernel/main/app/ThirdPartyInfos.h"
#include "ostrel/mesh/CMeshO.h"
#include "tests/IoPluginTestSupport.h"
#include "vannet/ply/PlyReader.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

using qel::io::scene::Exporter;
using qel::scene::CMeshO;
using qel::scene::Color4b;
using qel::scene::Point3d;
using namespace testsupport;

namespace {

/// Five vertices, three faces; vertex 1 and face 1 are deleted, so the file must hold four
/// vertices and two faces with renumbered corners.
CMeshO meshWithHoles()
{
    CMeshO m;
    m.addVertices(5);
    const double xyz[5][3] = {{0, 0, 0}, {9, 9, 9}, {1.5, 0, 0}, {0, 2.25, 0}, {1, 1, 1e-3}};
    for (int i = 0; i < 5; ++i) {
        m.vert[std::size_t(i)].P() = Point3d(xyz[i][0], xyz[i][1], xyz[i][2]);
        // Red and blue depend on the index, so a vertex can be recognised after renumbering:
        // vertex 2 has red 20 and blue 253.
        m.vert[std::size_t(i)].C() = Color4b(std::uint8_t(10 * i), 0, std::uint8_t(255 - i), 200);
    }
    m.addFace(0, 2, 3);
    m.addFace(1, 2, 3);
    m.addFace(2, 4, 3);
    // Face 1 is the only face using vertex 1, so deleting both leaves no live face with a deleted
    // corner. Vertices 0, 2, 3, 4 are then written as 0, 1, 2, 3, which turns face (0,2,3) into
    // (0,1,2) and face (2,4,3) into (1,3,2).
    m.deleteFace(m.face[1]);
    m.deleteVertex(m.vert[1]);
    return m;
}

} // namespace

class TestPlySaver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        QCOMPARE(Exporter::getInstance()->loadPlugins(ioPluginFolder()), 1);
        QCOMPARE(Exporter::getInstance()->getSavableFiles().at("PLY"), QString("Stanford Triangle Format"));
        qInstallMessageHandler(captureWarnings);
    }

    void cleanupTestCase()
    {
        // Passing null brings back Qt's default message handler.
        qInstallMessageHandler(nullptr);
        Exporter::destroyInstance();
    }

    void init() { g_Warnings.clear(); }

    void writesLivePartRenumbered_data()
    {
        QTest::addColumn<bool>("faceColors");
        QTest::newRow("vertex colours only") << false;
        QTest::newRow("with face colours") << true;
    }

    void writesLivePartRenumbered()
    {
        QFETCH(bool, faceColors);
        CMeshO mesh = meshWithHoles();
        if (faceColors) {
            // This call decides whether the file gets face colour properties; without it the
            // header ends its face element after vertex_indices.
            mesh.enableFaceColor();
            // Deleted face 1 gets no colour, so the file must hold the eight bytes 1 to 8 without
            // a gap.
            mesh.face[0].SetC(Color4b(1, 2, 3, 4));
            mesh.face[2].SetC(Color4b(5, 6, 7, 8));
        }
        const QString path = m_Dir.filePath(faceColors ? "faces.ply" : "plain.ply");
        QString error;
        QVERIFY2(Exporter::getInstance()->saveMesh(path, &mesh, QString(), &error), qPrintable(error));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The header is compared as exact text, since the order and types of its properties fix
        // the layout of the binary data after it.
        QVERIFY(content.startsWith("ply\nformat binary_little_endian 1.0\ncomment VCGLIB generated\n"
                                   "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                                   "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
                                   "element face 2\nproperty list uchar int vertex_indices\n"));
        QCOMPARE(content.contains("element face 2\nproperty list uchar int vertex_indices\nproperty uchar red\n"), faceColors);

        qel::io::ply::PlyReader reader;
        qel::io::ply::PlyMeshData data;
        QVERIFY2(reader.read(path, data), qPrintable(reader.errorString()));
        QCOMPARE(data.faces, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
        // Positions are stored in single precision.
        QCOMPARE(data.positions[9], 1.0);
        // Three values per vertex: index 11 is the z of the fourth written vertex, once vertex 4.
        // 1e-3 has no exact float form, so the expected value takes the same rounding.
        QCOMPARE(data.positions[11], double(1e-3f));
        // Four bytes per vertex: index 4 is the red of the second written vertex, once vertex 2,
        // hence 10 * 2 = 20; index 7 is its alpha.
        QCOMPARE(data.vertexColors[4], std::uint8_t(20));
        QCOMPARE(data.vertexColors[7], std::uint8_t(200));
        if (faceColors)
            QCOMPARE(data.faceColors, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        QVERIFY(g_Warnings.isEmpty());
    }

    void unwritableTargetFails()
    {
        CMeshO mesh = meshWithHoles();
        // The parent folders do not exist, so creating the file fails. No error string is passed
        // here, and the reason is looked for in the warnings.
        const QString path = m_Dir.filePath("no/such/folder/out.ply");
        QVERIFY(!Exporter::getInstance()->saveMesh(path, &mesh));
        QCOMPARE(g_Warnings.size(), 1);
        QVERIFY2(g_Warnings.first().startsWith("saving failed with message: " + path + ": cannot create the file"),
                 qPrintable(g_Warnings.first()));
    }

    void unknownFormatIsRefused()
    {
        CMeshO mesh = meshWithHoles();
        QString error;
        // The writer is chosen by the file's ending, and only PLY is registered.
        QVERIFY(!Exporter::getInstance()->saveMesh(m_Dir.filePath("out.stl"), &mesh, QString(), &error));
        QCOMPARE(error, QString("There is no writer for the format 'stl'"));
    }

    void registersOnce()
    {
        QLibrary library(ioPluginFolder() + "/liblisket.so");
        QVERIFY(library.load());
        using Register = bool (*)();
        // The symbol is looked up by its plain name and cast unchecked, so the function type above
        // must match the plugin's by hand.
        const auto doRegisterSaver = reinterpret_cast<Register>(library.resolve("doRegisterSaver"));
        QVERIFY(doRegisterSaver);
        // PLY is already registered at this point: a repeated call must still report success and
        // leave a single entry in the map.
        QVERIFY(doRegisterSaver());
        QCOMPARE(Exporter::getInstance()->getSavableFiles().size(), std::size_t(1));
        using Infos = qel::main::ThirdPartyInfos (*)();
        const auto getInfos = reinterpret_cast<Infos>(library.resolve("getInfos"));
        QVERIFY(getInfos);
        QCOMPARE(getInfos().getName(), QString("lisket"));
        QCOMPARE(getInfos().getDescription(), QString("Saves 'Stanford Triangle Format' (PLY) models"));
    }
};

QTEST_GUILESS_MAIN(TestPlySaver)
#include "tst_plysaver.moc"
