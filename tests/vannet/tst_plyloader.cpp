/*
 * Writes small PLY files into a temporary folder, or takes sample files, loads them through the
 * loader that the Importer picks for the path, and checks the resulting mesh, the progress signals
 * and the logged warnings. The tests share the Importer singleton, which has to scan the plugin
 * folder before a loader can be had, and g_Warnings, which a message handler fills and which is
 * emptied before every test row. That reset is what lets the failure tests demand exactly one
 * warning.
 */
#include "tests/vannet/PlyTestFile.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"
#include "tests/IoPluginTestSupport.h"

#include <QLibrary>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using qel::io::scene::Importer;
using qel::io::scene::Loader;
using qel::scene::MeshModel;
using qel::scene::Point3d;
using namespace plytest;
using namespace testsupport;

class TestPlyLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    // The files live in m_Dir, so they vanish with the test object. Writing to a name used before
    // relies on save replacing the old contents, as the rows that share broken.ply do.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_Dir.filePath(name);
        save(path, data);
        return path;
    }

    // Takes ownership of the pointer from getLoader, so the loader dies at the end of the calling
    // test. Models are declared after their loader and are therefore destroyed before it.
    std::unique_ptr<Loader> loaderFor(const QString &path)
    {
        return std::unique_ptr<Loader>(Importer::getInstance()->getLoader(path));
    }

private slots:
    void initTestCase()
    {
        Importer::getInstance()->setInformationSource([] { return nullptr; });
        // The folder has to be set before refreshPlugins, which scans it; the check for "PLY" then
        // stops the whole run early if the plugin was not found.
        Importer::getInstance()->setPluginDirectory(ioPluginFolder());
        Importer::getInstance()->refreshPlugins();
        QVERIFY(Importer::getInstance()->getLoadableFiles()->count("PLY"));
        // Installed last, so messages from the plugin scan reach the normal output and are not
        // collected.
        qInstallMessageHandler(captureWarnings);
    }

    void cleanupTestCase()
    {
        // A null handler restores Qt's default one, so anything logged while the Importer is torn
        // down is printed.
        qInstallMessageHandler(nullptr);
        delete Importer::getInstance();
    }

    // Qt Test calls this before each test function and each data row, so warnings never carry over
    // from one row to the next.
    void init() { g_Warnings.clear(); }

    void loadsEveryFormat_data()
    {
        QTest::addColumn<PlyFormat>("format");
        QTest::newRow("ascii") << PlyFormat::Ascii;
        QTest::newRow("binary LE") << PlyFormat::BinaryLittleEndian;
        QTest::newRow("binary BE") << PlyFormat::BinaryBigEndian;
    }

    // Vertex 4 repeats vertex 0, so five vertices become four and face 4 2 3 still closes the
    // square. The box runs from (10, 20, 3) to (11, 21, 3); moving its centre (10.5, 20.5, 3) to
    // the origin puts the minimum at (-0.5, -0.5, 0), and the loader reports the old centre
    // through getPreSetCenter.
    void loadsEveryFormat()
    {
        QFETCH(PlyFormat, format);
        // A square lying at (10.5, 20.5, 3) with one corner written twice: the clean-up
        // merges it and centres the mesh.
        const std::vector<Element> elements = {
            xyzVertices({{10, 20, 3}, {11, 20, 3}, {11, 21, 3}, {10, 21, 3}, {10, 20, 3}}),
            triangleFaces({{3, 0, 1, 2}, {3, 4, 2, 3}})};
        // The format number gives every row its own file, and the extra dots check that a loader
        // is still found for such a name.
        const QString path = write(QString("jaw.scan.%1.ply").arg(int(format)), file(format, elements));
        std::unique_ptr<Loader> loader = loaderFor(path);
        QVERIFY(loader);
        QSignalSpy progress(loader.get(), &Loader::progressChanged);
        std::unique_ptr<MeshModel> model(loader->loadMesh(path));
        QVERIFY2(model, qPrintable(g_Warnings.join('\n')));
        const qel::scene::CMeshO &m = model->m_LoadedMesh;
        QCOMPARE(m.vn, 4);
        QCOMPARE(m.fn, 2);
        QVERIFY(!model->m_Loading);
        QCOMPARE(m.bbox.min, Point3d(-0.5, -0.5, 0));
        QCOMPARE(loader->getPreSetCenter()[0], 10.5f);
        QCOMPARE(loader->getPreSetCenter()[2], 3.0f);
        QVERIFY(m.hasFFAdjacency());
        QVERIFY(m.hasVFAdjacency());

        // Reading stays below 76 percent; the clean-up follows from 80 to 100.
        bool cleaning = false;
        // Once a value of 80 or more is seen, a lower one fails: 75, 80, 75 breaks the order.
        // Values from 76 to 79 fail wherever they occur.
        for (const QList<QVariant> &args : progress) {
            const int percent = args.at(0).toInt();
            if (percent >= 80)
                cleaning = true;
            else
                QVERIFY2(!cleaning && percent <= 75, qPrintable(QString::number(percent)));
        }
        QCOMPARE(progress.last().at(0).toInt(), 100);
    }

    // The face row reads as a list length of 3, the indices 0 1 2, then the colour 7 8 9. No alpha
    // is given in the file, so 255 is expected.
    void fileContentsReachTheMesh()
    {
        const std::vector<Element> elements = {
            {"vertex",
             {{"float", "x", {}}, {"float", "y", {}}, {"float", "z", {}}, {"float", "nx", {}}, {"float", "ny", {}},
              {"float", "nz", {}}, {"uchar", "red", {}}, {"uchar", "green", {}}, {"uchar", "blue", {}}},
             {{0, 0, 0, 0, 0, 1, 255, 0, 0}, {2, 0, 0, 0, 0.6, 0.8, 0, 255, 0}, {0, 2, 0, 1, 0, 0, 0, 0, 255}},
             -1},
            {"face",
             {{"int", "vertex_indices", "uchar"}, {"uchar", "red", {}}, {"uchar", "green", {}}, {"uchar", "blue", {}}},
             {{3, 0, 1, 2, 7, 8, 9}},
             -1}};
        const QString path = write("colours.ply", file(PlyFormat::BinaryLittleEndian, elements));
        std::unique_ptr<Loader> loader = loaderFor(path);
        std::unique_ptr<MeshModel> model(loader->loadMesh(path));
        QVERIFY(model);
        const qel::scene::CMeshO &m = model->m_LoadedMesh;
        QVERIFY(m.hasFaceColor());
        QCOMPARE(m.face[0].C(), qel::scene::Color4b(7, 8, 9, 255));
        // The triangle lies flat in the plane z = 0, so a recomputed normal would point straight
        // along z. The expected numbers below are 0.6 and 0.8 rounded to float, as the file stores
        // them, then widened to double.
        QCOMPARE(m.vert[1].C(), qel::scene::Color4b(0, 255, 0, 255));
        // The file's normals are kept as they were, not recomputed.
        QCOMPARE(m.vert[1].N(), Point3d(0, 0.6000000238418579, 0.800000011920929));
    }

    void faceAndCornerValuesReachTheMesh_data() { loadsEveryFormat_data(); }

    void faceAndCornerValuesReachTheMesh()
    {
        // Per-corner colours switch per-face colours on and give each face their mean;
        // face quality and per-corner texture coordinates switch on their components;
        // flag words keep their state bits, never the deleted mark.
        QFETCH(PlyFormat, format);
        // In face 0 the six texture values are u, v pairs: (0, 0), (1, 0), (0, 1), with texture
        // number 3. Its nine colour values are three per corner, (30, 0, 0), (0, 60, 0), (0, 0,
        // 90), whose mean is (10, 20, 30) with alpha 255. Face 1 has an empty texture list and
        // twelve colour values, four per corner: one corner of (255, 255, 255, 0) among zeros
        // averages to (85, 85, 85, 0).
        const std::vector<Element> elements = {
            {"vertex",
             {{"float", "x", {}}, {"float", "y", {}}, {"float", "z", {}}, {"uint", "flags", {}}},
             {{0, 0, 0, 0x21}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}},
             -1},
            {"face",
             {{"int", "vertex_indices", "uchar"}, {"uint", "flags", {}}, {"double", "quality", {}},
              {"float", "texcoord", "uchar"}, {"short", "texnumber", {}}, {"uchar", "color", "uchar"}},
             {{3, 0, 1, 2, 0x21, 0.25, 6, 0, 0, 1, 0, 0, 1, 3, 9, 30, 0, 0, 0, 60, 0, 0, 0, 90},
              {3, 1, 3, 2, 0, -4, 0, 0, 12, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             -1}};
        const QString path = write(QString("corners.%1.ply").arg(int(format)), file(format, elements));
        std::unique_ptr<Loader> loader = loaderFor(path);
        std::unique_ptr<MeshModel> model(loader->loadMesh(path));
        QVERIFY2(model, qPrintable(g_Warnings.join('\n')));
        const qel::scene::CMeshO &m = model->m_LoadedMesh;
        QCOMPARE(m.vn, 4);
        QCOMPARE(m.fn, 2);
        QVERIFY(m.hasFaceColor());
        QCOMPARE(m.face[0].C(), qel::scene::Color4b(10, 20, 30, 255));
        QCOMPARE(m.face[1].C(), qel::scene::Color4b(85, 85, 85, 0));
        QVERIFY(m.hasFaceQuality());
        QCOMPARE(m.face[0].Q(), 0.25f);
        QCOMPARE(m.face[1].Q(), -4.0f);
        QVERIFY(m.hasWedgeTexCoord());
        QCOMPARE(m.face[0].WT(1).u, 1.0f);
        QCOMPARE(m.face[0].WT(2).v, 1.0f);
        QCOMPARE(m.face[0].WT(0).n, short(3));
        // An empty coordinate list leaves the corner at zero although face 0 switched the
        // component on for the mesh.
        QCOMPARE(m.face[1].WT(1).u, 0.0f);
        QVERIFY(m.vert[0].IsS());
        QVERIFY(!m.vert[0].IsD());
        QVERIFY(m.face[0].IsS());
        QVERIFY(!m.face[0].IsD());
        QVERIFY(!m.face[1].IsS());
    }

    void brokenFilesFailCleanly_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        std::vector<Element> badIndex = square();
        // Only the second face is spoiled, so the range check has to cover later rows as well as
        // the first.
        badIndex[1].rows[1] = {3, 0, 2, 9};
        QTest::newRow("bad index") << file(PlyFormat::BinaryLittleEndian, badIndex) << "vertex index 9 is out of range";
        QByteArray truncated = file(PlyFormat::BinaryLittleEndian, square());
        // Cutting bytes off the end leaves the header intact, so it still promises 2 entries that
        // the data no longer holds.
        truncated.chop(5);
        QTest::newRow("truncated") << truncated << "declares 2 entries";
        QTest::newRow("unknown format") << QByteArray("ply\nformat binary_pdp_endian 1.0\nend_header\n")
                                        << "unknown format 'binary_pdp_endian'";
    }

    // A failed load returns null and logs a single warning: a fixed prefix and the path, with the
    // specific reason somewhere after it.
    void brokenFilesFailCleanly()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString path = write("broken.ply", data);
        std::unique_ptr<Loader> loader = loaderFor(path);
        QVERIFY(!loader->loadMesh(path));
        QCOMPARE(g_Warnings.size(), 1);
        QVERIFY2(g_Warnings.first().startsWith("loading failed with message: " + path), qPrintable(g_Warnings.first()));
        QVERIFY2(g_Warnings.first().contains(reason), qPrintable(g_Warnings.first()));
    }

    // The mesh is a strip of 5000 points, 70 to a row (point 71 is at (1, 1)), with 4998 faces. It
    // has to be big enough for a second progress signal during reading, since the abort is sent
    // from there.
    void abortStopsReading()
    {
        std::vector<std::vector<double>> vertices, faces;
        for (int i = 0; i < 5000; ++i)
            vertices.push_back({double(i % 70), double(i / 70), 0});
        for (int i = 0; i + 2 < 5000; ++i)
            faces.push_back({3, double(i), double(i + 1), double(i + 2)});
        const QString path = write("big.ply", file(PlyFormat::BinaryLittleEndian, {xyzVertices(vertices), triangleFaces(faces)}));
        std::unique_ptr<Loader> loader = loaderFor(path);
        int calls = 0;
        connect(loader.get(), &Loader::progressChanged, loader.get(), [&](int percent, const QString &) {
            if (++calls == 2) {
                // Proves that the abort lands in the reading phase and not in the clean-up. A
                // failure here leaves only the lambda, so the abort is then not sent.
                QVERIFY(percent <= 75);
                // The direct connection runs abortLoading at once, inside the running loadMesh; a
                // queued call would have to wait for an event loop. Calling by name needs the
                // method to be known to Qt's meta-object system.
                QMetaObject::invokeMethod(loader.get(), "abortLoading", Qt::DirectConnection);
            }
        });
        QVERIFY(!loader->loadMesh(path));
        QCOMPARE(g_Warnings.size(), 1);
        QVERIFY(g_Warnings.first().contains("loading failed with message"));
        QVERIFY(g_Warnings.first().contains("aborted"));
    }

    void checkMemory()
    {
        // The vertices are split over two elements of the same name, and the face refers to points
        // from both.
        const std::vector<Element> split = {xyzVertices({{0, 0, 0}, {1, 0, 0}}), xyzVertices({{0, 1, 0}}),
                                            triangleFaces({{3, 0, 1, 2}})};
        const QString path = write("split.ply", file(PlyFormat::Ascii, split));
        std::unique_ptr<Loader> loader = loaderFor(path);
        QSignalSpy progress(loader.get(), &Loader::progressChanged);
        QVERIFY(loader->checkMemory(path));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.at(0).at(0).toInt(), 0);
        QCOMPARE(progress.at(1).at(0).toInt(), 50);
        QCOMPARE(progress.at(1).at(1).toString(), QString("Checking needed memory"));

        const QString missing = m_Dir.filePath("missing.ply");
        // The same loader is asked about another path, so it must not be bound to the one it was
        // created for. The single warning also shows that the successful check above logged
        // nothing.
        QVERIFY(!loader->checkMemory(missing));
        QCOMPARE(g_Warnings.size(), 1);
        QVERIFY(g_Warnings.first().startsWith(QString("File %1 could not open for reading").arg(missing)));
    }

    void missingFileFails()
    {
        const QString missing = m_Dir.filePath("gone.ply");
        // The loader has to be found although no such file exists; the failure is expected from
        // loadMesh.
        std::unique_ptr<Loader> loader = loaderFor(missing);
        QVERIFY(!loader->loadMesh(missing));
        QVERIFY(g_Warnings.first().contains(missing + ": cannot open the file"));
    }

    void nonAsciiPath()
    {
        // The two escaped bytes are the UTF-8 form of one umlaut. A hex escape swallows following
        // hex digits, so a letter from a to f right after it would need a split literal.
        const QString path = write(QString::fromUtf8("Oberkiefer-M\xc3\xbcller.ply"), file(PlyFormat::BinaryLittleEndian, square()));
        std::unique_ptr<Loader> loader = loaderFor(path);
        std::unique_ptr<MeshModel> model(loader->loadMesh(path));
        QVERIFY2(model, qPrintable(g_Warnings.join('\n')));
        QCOMPARE(model->m_LoadedMesh.fn, 2);
    }

    void samplesLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower") << "lower-jaw.ply";
        QTest::newRow("upper") << "upper-jaw.ply";
    }

    void samplesLoad()
    {
        QFETCH(QString, name);
        // QEL_SOURCE_DIR must be set in the environment; without it the path starts at /samples
        // and the load fails.
        const QString path = qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/" + name;
        std::unique_ptr<Loader> loader = loaderFor(path);
        std::unique_ptr<MeshModel> model(loader->loadMesh(path));
        QVERIFY2(model, qPrintable(g_Warnings.join('\n')));
        QCOMPARE(model->m_LoadedMesh.vn, 1920);
        QCOMPARE(model->m_LoadedMesh.fn, 3570);
        // An arch of about 60 mm across and 30 mm deep.
        const Point3d size = model->m_LoadedMesh.bbox.Dim();
        QVERIFY(size[0] > 55 && size[0] < 65);
        QVERIFY(size[1] > 30 && size[1] < 40);
    }

    void registersOnce()
    {
        // The scan has already loaded this plugin, so the library handle reaches the same instance
        // and its registration state. The file name follows the Linux convention.
        QLibrary library(ioPluginFolder() + "/libvannet.so");
        QVERIFY(library.load());
        using Register = bool (*)();
        // Lookup by plain name works only for functions exported without C++ name mangling, and
        // the cast must match their real signatures because nothing checks it.
        const auto doRegister = reinterpret_cast<Register>(library.resolve("doRegister"));
        QVERIFY(doRegister);
        // Already registered by the scan: true again, and still one entry.
        QVERIFY(doRegister());
        // Counts all loadable types, so the test folder must offer none besides PLY.
        QCOMPARE(Importer::getInstance()->getLoadableFiles()->size(), std::size_t(1));
        using Infos = qel::main::ThirdPartyInfos (*)();
        const auto getInfos = reinterpret_cast<Infos>(library.resolve("getInfos"));
        QVERIFY(getInfos);
        QCOMPARE(getInfos().getName(), QString("vannet"));
        QCOMPARE(getInfos().getDescription(), QString("Loads 'Stanford Triangle Format' (PLY) models"));
        QVERIFY(getInfos().getAdditional().isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlyLoader)
#include "tst_plyloader.moc"
