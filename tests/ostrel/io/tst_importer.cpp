/*
 * Checks how file names are matched to loaders, how a loaded mesh is cleaned up and centred, and
 * how reader plug-ins are picked up from a folder. TableLoader builds its mesh from static tables
 * that a test fills beforehand, then passes it to the shared processMesh step. The importer is a
 * singleton, so init() and cleanup() delete it around each test to keep registrations from
 * carrying over. The position and corner tables are not reset there, so a test that needs a mesh
 * has to set both.
 */
#include "kernel/util/Logger.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"
#include "tests/IoPluginTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using qel::io::scene::Importer;
using qel::io::scene::Loader;
using qel::scene::MeshModel;
using qel::scene::Point3d;

namespace {

/// A loader that builds its mesh from a table instead of a file.
class TableLoader : public Loader
{
public:
    // The tables are static because the importer makes loaders through create functions without
    // parameters, which leaves a test no way to give data to the instance.
    static QString s_LastCreator;
    // Three numbers per vertex, while s_Corners holds three vertex indices per triangle.
    static QVector<double> s_Positions;
    static QVector<int> s_Corners;
    // Either empty or three numbers per vertex, since load() indexes it in step with the
    // positions.
    static QVector<double> s_Normals;
    static int s_Mask;
    static bool s_Fail;

    bool checkMemory(QString) override { return true; }

    bool load() override
    {
        mp_Mesh = new MeshModel();
        if (s_Fail) {
            delete mp_Mesh;
            return false;
        }
        qel::scene::CMeshO &m = mp_Mesh->m_LoadedMesh;
        m.addVertices(std::size_t(s_Positions.size() / 3));
        for (int i = 0; i < s_Positions.size() / 3; ++i) {
            m.vert[std::size_t(i)].P() = Point3d(s_Positions[3 * i], s_Positions[3 * i + 1], s_Positions[3 * i + 2]);
            if (!s_Normals.isEmpty())
                m.vert[std::size_t(i)].N() = Point3d(s_Normals[3 * i], s_Normals[3 * i + 1], s_Normals[3 * i + 2]);
        }
        // The bound i + 2 drops an incomplete triangle at the end: with seven corners, triangles
        // start at 0 and 3 and the seventh corner is ignored.
        for (int i = 0; i + 2 < s_Corners.size(); i += 3)
            m.addFace(std::size_t(s_Corners[i]), std::size_t(s_Corners[i + 1]), std::size_t(s_Corners[i + 2]));
        // Comes last because it works on the filled mesh. The mask tells it what the tables
        // supplied, such as vertex normals that are to be kept.
        processMesh(s_Mask);
        return true;
    }
};

QString TableLoader::s_LastCreator;
QVector<double> TableLoader::s_Positions;
QVector<int> TableLoader::s_Corners;
QVector<double> TableLoader::s_Normals;
int TableLoader::s_Mask = 0;
bool TableLoader::s_Fail = false;

// The create functions return the same kind of loader and differ in the name they leave in
// s_LastCreator, which shows a test which registration was chosen. The caller owns the result.
Loader *createPly()
{
    TableLoader::s_LastCreator = "PLY";
    return new TableLoader();
}

Loader *createScanPly()
{
    TableLoader::s_LastCreator = "SCAN.PLY";
    return new TableLoader();
}

Loader *createStl()
{
    TableLoader::s_LastCreator = "STL";
    return new TableLoader();
}

} // namespace

// Qt Test calls init() and cleanup() around each test and also around each data row, so every row
// of suffixLookup starts with no loader registered.
class TestImporter : public QObject
{
    Q_OBJECT

private:
    // Not owned: the logger holds the sink, so the pointer is good only until cleanup() removes
    // it.
    qel::log::CapturingLogSink *m_Log = nullptr;
    int m_SinkId = -1;
    QList<qel::main::ThirdPartyInfos> m_Infos;

    // Relies on the next getInstance() making a new importer. Pointers to the earlier one must not
    // be used after this call.
    static void freshImporter()
    {
        delete Importer::getInstance();
    }

private slots:
    void init()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        // Has to be read before the move below, which leaves the unique_ptr empty.
        m_Log = sink.get();
        m_SinkId = qel::log::Logger::getInstance()->addSink(std::move(sink));
        freshImporter();
        m_Infos.clear();
        // Set after the old importer is gone, as the source belongs to the instance. The importer
        // keeps its plug-in records in m_Infos through this pointer.
        Importer::getInstance()->setInformationSource([this] { return &m_Infos; });
        TableLoader::s_LastCreator.clear();
        TableLoader::s_Normals.clear();
        TableLoader::s_Mask = 0;
        TableLoader::s_Fail = false;
    }

    void cleanup()
    {
        // The importer goes while the sink and m_Infos still exist, in case it logs or touches its
        // records on the way out.
        freshImporter();
        qel::log::Logger::getInstance()->removeSink(m_SinkId);
    }

    void extensionsIgnoreCase()
    {
        Importer *importer = Importer::getInstance();
        QVERIFY(importer->registerLoader(&createPly, "ply", "Stanford Triangle Format"));
        // Extensions are compared and listed in upper case, so both spellings collide with the
        // first registration, whose description stays.
        QVERIFY(!importer->registerLoader(&createStl, "Ply", "Other"));
        QVERIFY(!importer->registerLoader(&createStl, "PLY", "Other"));
        QVERIFY(m_Log->contains("You could not register the same file extension twice!", qel::log::Warning));
        const std::map<QString, QString> expected{{"PLY", "Stanford Triangle Format"}};
        QCOMPARE(*importer->getLoadableFiles(), expected);
    }

    void suffixLookup_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("withScanPly");
        // An empty creator means that no loader is expected.
        QTest::addColumn<QString>("creator");
        QTest::newRow("plain") << "jaw.ply" << false << "PLY";
        QTest::newRow("upper case") << "/data/JAW.PLY" << false << "PLY";
        // For jaw.scan.ply the longer suffix SCAN.PLY is looked up before PLY, so the result
        // depends on whether the longer one is registered.
        QTest::newRow("dotted name falls back to the last suffix") << "jaw.scan.ply" << false << "PLY";
        QTest::newRow("complete suffix wins when registered") << "jaw.scan.ply" << true << "SCAN.PLY";
        // Dots in the folder must not count; otherwise the suffix would begin inside v1.2.
        QTest::newRow("dots in the folder") << "/data/v1.2/upper.ply" << false << "PLY";
        QTest::newRow("no suffix") << "jaw" << false << "";
        QTest::newRow("unknown suffix") << "jaw.obj" << false << "";
        QTest::newRow("known suffix inside") << "jaw.ply.bak" << false << "";
    }

    void suffixLookup()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, withScanPly);
        QFETCH(QString, creator);
        Importer *importer = Importer::getInstance();
        QVERIFY(importer->registerLoader(&createPly, "ply", "Stanford Triangle Format"));
        if (withScanPly)
            QVERIFY(importer->registerLoader(&createScanPly, "scan.ply", "Scans"));
        std::unique_ptr<Loader> loader(importer->getLoader(fileName));
        QCOMPARE(loader != nullptr, !creator.isEmpty());
        // init() cleared the name, so it is still empty if no create function was called.
        QCOMPARE(TableLoader::s_LastCreator, creator);
        // A file nobody can read is said so, instead of being passed over in silence.
        QCOMPARE(m_Log->contains(QString("There is no loader for the file '%1'").arg(fileName), qel::log::Warning),
                 creator.isEmpty());
    }

    void cleanUpCentresTheMesh()
    {
        // Two triangles sharing an edge, written with a duplicated corner and one stray vertex,
        // lying around (11, 22, 33).
        TableLoader::s_Positions = {10, 21, 33, 12, 21, 33, 12, 23, 33, 10, 21, 33, 10, 23, 33, 50, 50, 50};
        // Vertices 0 and 3 share the position (10, 21, 33) and no corner uses vertex 5. Merging
        // the pair and dropping the unused one turns six vertices into four.
        TableLoader::s_Corners = {0, 1, 2, 3, 2, 4};
        Importer *importer = Importer::getInstance();
        importer->registerLoader(&createPly, "ply", "PLY");
        std::unique_ptr<Loader> loader(importer->getLoader("a.ply"));
        // Connected before loading, as the signals are sent during loadMesh.
        QSignalSpy progress(loader.get(), &Loader::progressChanged);
        std::unique_ptr<MeshModel> model(loader->loadMesh("a.ply"));
        QVERIFY(model);
        const qel::scene::CMeshO &m = model->m_LoadedMesh;
        QCOMPARE(m.vn, 4);
        QCOMPARE(int(m.vert.size()), 4);
        QCOMPARE(m.fn, 2);
        // The used vertices span 10 to 12 in x and 21 to 23 in y, with z at 33, so moving them by
        // the centre (11, 22, 33) gives -1 to 1 and a flat 0. The stray vertex at 50 has to be
        // gone before the box is measured.
        QCOMPARE(m.bbox.min, Point3d(-1, -1, 0));
        QCOMPARE(m.bbox.max, Point3d(1, 1, 0));
        const auto centre = loader->getPreSetCenter();
        QCOMPARE(centre[0], 11.0f);
        QCOMPARE(centre[1], 22.0f);
        QCOMPARE(centre[2], 33.0f);
        QCOMPARE(m.vert[0].P(), Point3d(-1, -1, 0));
        // Computed normals point along +z with unit length.
        for (const auto &v : m.vert)
            QCOMPARE(v.N(), Point3d(0, 0, 1));
        QList<int> percents;
        for (const QList<QVariant> &args : progress)
            percents << args.at(0).toInt();
        // TableLoader reports no progress itself, so this is exactly the sequence sent by the
        // shared loading code.
        QCOMPARE(percents, (QList<int>{80, 83, 84, 85, 90, 93, 95, 97, 100}));
        QVERIFY(m_Log->contains("Removed 1 duplicate and 1 unreferenced vertices", qel::log::Notice));
        QVERIFY(m_Log->contains("Bounding Box (2 x 2 x 0)", qel::log::Notice));
    }

    void normalsFromTheFileAreKept()
    {
        TableLoader::s_Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        TableLoader::s_Corners = {0, 1, 2};
        // These differ from the triangle's own normal (0, 0, 1), so recomputed vertex normals
        // would be noticed. The face normal is still derived from the corners.
        TableLoader::s_Normals = {0.6, 0.8, 0, 1, 0, 0, 0, 0, -1};
        TableLoader::s_Mask = qel::scene::io::Mask::IOM_VERTNORMAL;
        Importer::getInstance()->registerLoader(&createPly, "ply", "PLY");
        std::unique_ptr<Loader> loader(Importer::getInstance()->getLoader("n.ply"));
        std::unique_ptr<MeshModel> model(loader->loadMesh("n.ply"));
        QVERIFY(model);
        QCOMPARE(model->m_LoadedMesh.vert[0].N(), Point3d(0.6, 0.8, 0));
        QCOMPARE(model->m_LoadedMesh.vert[2].N(), Point3d(0, 0, -1));
        QCOMPARE(model->m_LoadedMesh.face[0].N(), Point3d(0, 0, 1));
    }

    void emptyMeshKeepsTheEmptyBox()
    {
        TableLoader::s_Positions = {};
        TableLoader::s_Corners = {};
        Importer::getInstance()->registerLoader(&createPly, "ply", "PLY");
        std::unique_ptr<Loader> loader(Importer::getInstance()->getLoader("e.ply"));
        std::unique_ptr<MeshModel> model(loader->loadMesh("e.ply"));
        QVERIFY(model);
        // The empty box has its minimum above its maximum, so the logged size is -1 - 1 = -2 along
        // each axis, and the centre stays at 0.
        QCOMPARE(model->m_LoadedMesh.bbox.min, Point3d(1, 1, 1));
        QCOMPARE(model->m_LoadedMesh.bbox.max, Point3d(-1, -1, -1));
        QCOMPARE(loader->getPreSetCenter()[0], 0.0f);
        QVERIFY(m_Log->contains("Bounding Box (-2 x -2 x -2)"));
    }

    void failedLoadGivesNull()
    {
        // load() gives up before it reads the tables, so whatever an earlier test left in them
        // does not matter.
        TableLoader::s_Fail = true;
        Importer::getInstance()->registerLoader(&createPly, "ply", "PLY");
        std::unique_ptr<Loader> loader(Importer::getInstance()->getLoader("f.ply"));
        QVERIFY(!loader->loadMesh("f.ply"));
    }

    void pluginFolderScan()
    {
        const QString built = testsupport::ioPluginFolder() + "/libvannet.so";
        if (!QFile::exists(built))
            QSKIP("the reader plug-in is not built");
        QTemporaryDir dir;
        QVERIFY(QFile::copy(built, dir.filePath("libvannet.so")));
        // A link to the same library must not lead to a second registration or record.
        QVERIFY(QFile::link(dir.filePath("libvannet.so"), dir.filePath("liblink.so")));
        QFile text(dir.filePath("readme.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a library");
        text.close();
        QFile broken(dir.filePath("libbroken.so"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The name looks like a library but the content is none, so loading fails with a warning
        // and the scan still delivers the good plug-in.
        broken.write("not an ELF file");
        broken.close();

        Importer *importer = Importer::getInstance();
        importer->setPluginDirectory(dir.path());
        importer->refreshPlugins();
        importer->refreshPlugins(); // twice: still one registration and one record
        QCOMPARE(importer->getLoadedPlugins(), QStringList{"libvannet.so"});
        QCOMPARE(importer->getLoadableFiles()->size(), std::size_t(1));
        QCOMPARE(importer->getLoadableFiles()->at("PLY"), QString("Stanford Triangle Format"));
        QCOMPARE(m_Infos.size(), 1);
        QCOMPARE(m_Infos.first().getName(), QString("vannet"));
        QVERIFY(m_Log->contains("Couldn't load io plugin: 'libbroken'", qel::log::Warning));
        std::unique_ptr<Loader> loader(importer->getLoader("jaw.scan.ply"));
        QVERIFY(loader);
        // The loader's code lives in the plug-in, so it must be destroyed before unloadPlugins()
        // takes that code away.
        loader.reset();

        importer->unloadPlugins();
        // Unloading also withdraws the plug-in's extensions and its record in m_Infos.
        QVERIFY(importer->getLoadableFiles()->empty());
        QVERIFY(m_Infos.isEmpty());
    }

    void emptyOrMissingFolder()
    {
        Importer *importer = Importer::getInstance();
        QTemporaryDir dir;
        importer->setPluginDirectory(dir.path());
        importer->refreshPlugins();
        QVERIFY(importer->getLoadableFiles()->empty());
        // A folder that does not exist behaves like an empty one: nothing is registered and the
        // lookup gives null.
        importer->setPluginDirectory(dir.filePath("missing"));
        importer->refreshPlugins();
        QVERIFY(importer->getLoadableFiles()->empty());
        QVERIFY(!importer->getLoader("jaw.ply"));
    }

    void withoutSceneModuleNoRecords()
    {
        const QString built = testsupport::ioPluginFolder() + "/libvannet.so";
        if (!QFile::exists(built))
            QSKIP("the reader plug-in is not built");
        Importer *importer = Importer::getInstance();
        // Replaces the source set in init() with one that has no list to offer. This costs the
        // record and logs a warning, but the loader is registered all the same.
        importer->setInformationSource([] { return nullptr; });
        importer->setPluginDirectory(testsupport::ioPluginFolder());
        importer->refreshPlugins();
        QVERIFY(m_Log->contains("Module 'Scene' was not found by the modulemanager!", qel::log::Warning));
        // Only PLY is looked for, because the build folder used here may hold other plug-ins too.
        QVERIFY(importer->getLoadableFiles()->count("PLY"));
    }
};

// Creates just a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
