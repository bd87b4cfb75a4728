// "saveessentials": the CSV of every step's groups ordered by step, model name and rounded
// area; the offset of set 1; decimal delimiter and imperial areas; nothing without results.
#include "kestovar/CollisionTestSupport.h"

#include "RunScriptLine.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/essentials/SaveEssentials.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace collisiontest;
using qel::collision::Handler;
using qel::commands::trajectory::SaveEssentials;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// Separate right triangles in z = 0, legs 1 and 2a: face i has area areas[i].
CMeshO trianglesOfArea(const std::vector<double> &areas)
{
    QVector<double> xyz;
    QVector<int> corners;
    for (size_t i = 0; i < areas.size(); ++i) {
        // Each triangle is 1 wide and starts 3 after the one before, so neighbours never touch.
        const double x = 3.0 * double(i);
        // Corners (x, 0), (x + 1, 0) and (x, 2a) give the area 1 * 2a / 2 = a: for 0.3 the third
        // corner lies at y = 0.6.
        xyz << x << 0 << 0 << x + 1 << 0 << 0 << x << 2 * areas[i] << 0;
        // Three corners of its own for each face, so face i uses vertices 3i to 3i + 2 and shares
        // none.
        corners << int(3 * i) << int(3 * i + 1) << int(3 * i + 2);
    }
    return meshtest::build(xyz, corners);
}

/// One step of groups of the model: each group the faces listed.
void addStep(const ElementHandle &m, const std::vector<std::vector<int>> &groups)
{
    CollisionGroups *store = Handler::getInstance()->getCollisionGroup(m.get());
    // The list and its groups are allocated here and handed to the store below; nothing in this
    // function deletes them.
    auto *list = new CollisionGroups::GroupList;
    // Group numbers start again at 0 in each step.
    long id = 0;
    for (const std::vector<int> &faces : groups) {
        auto *group = new CollisionGroup(id++, true);
        // The group gets pointers into the model's own mesh, so the mesh must stay in place while
        // the step is in use, and each index must be below the number of areas the model was built
        // from.
        for (int f : faces)
            group->addFace(&meshOf(m).face[size_t(f)]);
        list->push_back(group);
    }
    // An empty groups argument still adds a step, one without any groups; this keeps the step
    // numbers of several models level.
    store->addCollisionGroupsAndIncTimeT(list);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that can't be opened apart from one that is merely empty when a
    // comparison fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QSettings *settings()
{
    return qel::main::Overseer::getInstance()->getQSettings();
}

} // namespace

// All output goes to one temporary folder, under a separate file name for each test. Only
// offset.csv is written more than once, by each data row in turn, and its expected contents hold a
// single header, so a save must replace the file.
class TestSaveEssentials : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // Comes before anything writes a setting, so the delimiter changes made by the tests land
        // in the temporary folder.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        Handler::getInstance();
    }

    void cleanupTestCase() { Handler::destroyInstance(); }

    // The delimiter and the unit system are global and outlast a test, so they return to "." and
    // metric here. The measuring factor is not reset: the tests that compare areas set it
    // themselves.
    void cleanup()
    {
        scene()->cleanScene();
        settings()->setValue(QStringLiteral("settings/setdecimaldelimiter"), QStringLiteral("."));
        qel::util::MeasureSystem::getInstance()->setMetric(true);
    }

    void rowsByStepNameAndRoundedArea()
    {
        // Added b before a: rows follow the names. a's two first groups differ beyond the
        // fourth decimal only and keep their list order.
        ElementHandle b = model(QStringLiteral("b"), trianglesOfArea({0.3, 0.1}));
        ElementHandle a = model(QStringLiteral("a"), trianglesOfArea({0.50002, 0.50001, 0.25, 0.125}));
        scene()->addElement(b);
        scene()->addElement(a);
        addStep(b, {{0}, {1}});
        // Areas 0.50002, 0.50001 and 0.25 + 0.125 = 0.375. Rounded to four decimals the first two
        // are both 0.5, so 0.50002 stays ahead of 0.50001 although it is larger, and 0.375 moves
        // to the front.
        addStep(a, {{0}, {1}, {2, 3}});
        // A step without groups: b gets no row for step 1, while a still has its row there.
        addStep(b, {});
        addStep(a, {{3}});
        // A factor of 1 leaves the areas as built; it enters them squared.
        scene()->setMeasuring(1.0);
        const QString file = m_Dir.filePath(QStringLiteral("essentials.csv"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("%1(\"%2\")").arg(SaveEssentials::CommandName, file)), QString());
        QCOMPARE(contents(file), QByteArray("Timestep,Model,Triangles,Area\r\n"
                                            "0,a,2,0.375\r\n"
                                            "0,a,1,0.50002\r\n"
                                            "0,a,1,0.50001\r\n"
                                            "0,b,1,0.1\r\n"
                                            "0,b,1,0.3\r\n"
                                            "1,a,1,0.125\r\n"));
    }

    // A line break in a model's name cannot start a row of its own.
    void aLineBreakInANameStaysInItsRow()
    {
        ElementHandle a = model(QStringLiteral("a\r\n1,evil,1,1"), trianglesOfArea({0.25}));
        ElementHandle b = model(QStringLiteral("b"), trianglesOfArea({0.5}));
        scene()->addElement(a);
        scene()->addElement(b);
        addStep(a, {{0}});
        addStep(b, {{0}});
        scene()->setMeasuring(1.0);
        const QString file = m_Dir.filePath(QStringLiteral("names.csv"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("%1(\"%2\")").arg(SaveEssentials::CommandName, file)), QString());
        // The break is written as the visible characters \r\n, and the commas in the name put the
        // field in quotes. Written raw, it would begin a line with "1,evil".
        QCOMPARE(contents(file), QByteArray("Timestep,Model,Triangles,Area\r\n"
                                            "0,\"a\\r\\n1,evil,1,1\",1,0.25\r\n"
                                            "0,b,1,0.5\r\n"));
    }

    // The model has a single step, number 0, which the offset of 100 turns into the 100 at the
    // start of each expected row.
    void offsetDelimiterAndUnits_data()
    {
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<bool>("metric");
        QTest::addColumn<double>("measuring");
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("comma (quoted: it is the separator)") << "," << true << 1.0 << QByteArray("100,m,1,\"0,1\"\r\n");
        QTest::newRow("any other delimiter is a comma") << ";" << true << 1.0 << QByteArray("100,m,1,\"0,1\"\r\n");
        // 0.1 * 2² = 0.4.
        QTest::newRow("measuring factor squared") << "." << true << 2.0 << QByteArray("100,m,1,0.4\r\n");
        // 0.1 mm² is 0.1 / 25.4² square inches.
        QTest::newRow("imperial") << "." << false << 1.0 << QByteArray("100,m,1,0.000155\r\n");
    }

    void offsetDelimiterAndUnits()
    {
        QFETCH(QString, delimiter);
        QFETCH(bool, metric);
        QFETCH(double, measuring);
        QFETCH(QByteArray, row);
        ElementHandle m = model(QStringLiteral("m"), trianglesOfArea({0.1}));
        scene()->addElement(m);
        addStep(m, {{0}});
        scene()->setMeasuring(measuring);
        // The delimiter and the unit system must be set before the command runs; cleanup() puts
        // both back after each row.
        settings()->setValue(QStringLiteral("settings/setdecimaldelimiter"), delimiter);
        qel::util::MeasureSystem::getInstance()->setMetric(metric);
        const QString file = m_Dir.filePath(QStringLiteral("offset.csv"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("%1(\"%2\",100)").arg(SaveEssentials::CommandName, file)), QString());
        QCOMPARE(contents(file), QByteArray("Timestep,Model,Triangles,Area\r\n") + row);
    }

    // The scene is empty here, cleared after the test before. The command still succeeds, but not
    // even a file with just the header appears.
    void noResultsNoFile()
    {
        const QString file = m_Dir.filePath(QStringLiteral("none.csv"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("%1(\"%2\")").arg(SaveEssentials::CommandName, file)), QString());
        QVERIFY(!QFile::exists(file));
    }

    void anUnwritableFileFails()
    {
        ElementHandle m = model(QStringLiteral("m"), trianglesOfArea({0.1}));
        scene()->addElement(m);
        // The step is needed: without results the command succeeds without creating a file, and
        // the missing folder would never matter.
        addStep(m, {{0}});
        const QString file = m_Dir.filePath(QStringLiteral("no/such/folder/x.csv"));
        // A failed line gives a message instead of the empty string; only its presence is checked,
        // not its wording.
        QVERIFY(!testsupport::runScriptLine(QStringLiteral("%1(\"%2\")").arg(SaveEssentials::CommandName, file)).isEmpty());
    }
};

QTEST_MAIN(TestSaveEssentials)
#include "tst_saveessentials.moc"
