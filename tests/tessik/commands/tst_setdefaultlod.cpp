// "setdefaultlod": the stored level, its range, and mesh models that join the scene
// already simplified.

#include "tests/tessik/commands/LodCommandSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/commands/LoadModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/scene/SceneEvents.h"
#include "tessik/commands/SetDefaultLod.h"

#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace lodcommandtest;
using qel::commands::lod::SetDefaultLod;

// Runs "setdefaultlod" as script lines and checks the stored setting, then adds mesh models to the
// global scene and counts the faces of their variable mesh while the "element added" event is
// handled. The settings and the scene are shared by all the test functions and not reset between
// them, so each function stores the level it needs first.
class TestSetDefaultLod : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Lives from initTestCase() to cleanupTestCase(), because its construction sets up the scene
    // hook; the slider test also uses it.
    std::unique_ptr<SetDefaultLod> mp_Primary;

private slots:
    void initTestCase()
    {
        // Must come before the first command is made, so that the levels stored by the tests go to
        // a file in the temporary directory.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        // The first instance hooks the default level into the global scene; the scene
        // stays the same for the whole test.
        mp_Primary.reset(new SetDefaultLod());
    }
    void cleanupTestCase()
    {
        mp_Primary.reset();
        delete qel::io::scene::Importer::getInstance();
    }

    void levels_data();
    void levels();
    void modelsJoinSimplified_data();
    void modelsJoinSimplified();
    void loadedSampleJoinsWithHalfItsFaces();
    void sliderShowsTheStoredLevel();
};

// Both ends of the range are accepted and their outer neighbours refused. The refused rows expect
// 321, the value levels() stores beforehand, so a refusal must leave the setting alone.
void TestSetDefaultLod::levels_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("stored");
    const QString range = QStringLiteral("The default level of detail may only be between 1-1000");
    QTest::newRow("500") << "setdefaultlod(500)" << QString() << 500;
    QTest::newRow("1") << "setdefaultlod(1)" << QString() << 1;
    QTest::newRow("1000") << "setdefaultlod(1000)" << QString() << 1000;
    QTest::newRow("0") << "setdefaultlod(0)" << range << 321;
    QTest::newRow("1001") << "setdefaultlod(1001)" << range << 321;
}

void TestSetDefaultLod::levels()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    QFETCH(int, stored);
    // 321 is none of the levels the rows set, so an accepted line that stored nothing would show
    // up too.
    qelSettings()->setValue(SetDefaultLod::SettingKey, 321);
    const commandtest::ConsoleLines console;
    QCOMPARE(run(line), message);
    // A refusal is expected as exactly one console line with the same text as the result; an
    // accepted level prints nothing.
    QCOMPARE(console.lines(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(qelSettings()->value(SetDefaultLod::SettingKey).toInt(), stored);
}

// The level counts in thousandths of the loaded faces: 1800 * 500 / 1000 = 900 and 1800 * 100 /
// 1000 = 180.
void TestSetDefaultLod::modelsJoinSimplified_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected"); // live faces of the variable mesh when added; -1: none
    // 30 x 30 cells: 1800 faces.
    QTest::newRow("500") << 500 << 900;
    QTest::newRow("100") << 100 << 180;
    QTest::newRow("1000 starts nothing") << 1000 << -1;
}

void TestSetDefaultLod::modelsJoinSimplified()
{
    QFETCH(int, level);
    QFETCH(int, expected);
    QCOMPARE(run(QStringLiteral("setdefaultlod(%1)").arg(level)), QString());
    // -2 means the callback never ran. It differs from the -1 of variableFaces(), so the row that
    // expects no variable mesh cannot pass without the event.
    int facesWhenAdded = -2;
    auto *events = qel::main::EventManager::getInstance();
    // Only the address matters: it is the key under which the callback is registered and later
    // removed.
    const int owner = 0;
    events->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_ADDED,
        [&facesWhenAdded](qel::main::Event *event) {
            auto *element = static_cast<qel::scene::SceneElement *>(event->getData());
            if (element && element->getTypeName() == SceneVCGModel::TypeName)
                facesWhenAdded = variableFaces(static_cast<SceneVCGModel *>(element));
        },
        &owner);
    // The count is taken inside the callback, so the simplified copy must exist by the time
    // listeners hear of the model, not just some time afterwards.
    SceneVCGModel *model = addBumpyModel(QStringLiteral("added %1").arg(level), 30);
    // The callback refers to a local variable, so it has to go before the checks below, which
    // return from the function when they fail.
    events->unregisterAllEventFunctionsOf(&owner);
    QVERIFY2(expected < 0 ? facesWhenAdded == -1 : std::abs(facesWhenAdded - expected) <= 1,
             qPrintable(QString::number(facesWhenAdded)));
    QCOMPARE(model->getMeshModel()->isVariableMeshActive(), expected >= 0);
    // Simplifying works on a copy; the loaded mesh keeps its 2 * 30 * 30 faces.
    QCOMPARE(model->getMeshModel()->m_LoadedMesh.fn, 1800);
}

// The same check as for the grid models, but through the real load path: importer plugins, the PLY
// sample and LoadModel.
void TestSetDefaultLod::loadedSampleJoinsWithHalfItsFaces()
{
    auto *importer = qel::io::scene::Importer::getInstance();
    importer->setInformationSource([] { return nullptr; });
    importer->setPluginDirectory(qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io");
    importer->refreshPlugins();
    qel::commands::scene::LoadModel::setSceneWindowCounter([] { return 1; });
    qel::commands::scene::LoadModel::setSceneSource([] { return qel::scene::GlobalScene::get(); });
    QCOMPARE(run(QStringLiteral("setdefaultlod(500)")), QString());

    int facesWhenAdded = -2;
    SceneVCGModel *added = nullptr;
    auto *events = qel::main::EventManager::getInstance();
    const int owner = 0;
    events->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_ADDED,
        [&](qel::main::Event *event) {
            auto *element = static_cast<qel::scene::SceneElement *>(event->getData());
            if (element && element->getTypeName() == SceneVCGModel::TypeName) {
                added = static_cast<SceneVCGModel *>(element);
                facesWhenAdded = variableFaces(added);
            }
        },
        &owner);
    qel::commands::scene::LoadModel load;
    QVERIFY(load.setParameters({qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/lower-jaw.ply", "0", "jaw"}));
    load.execute();
    events->unregisterAllEventFunctionsOf(&owner);
    // The two sources were set through static functions and would otherwise outlast the command
    // object.
    qel::commands::scene::LoadModel::setSceneWindowCounter(nullptr);
    qel::commands::scene::LoadModel::setSceneSource(nullptr);
    QVERIFY(added);
    const int loaded = added->getMeshModel()->m_LoadedMesh.fn;
    // Makes sure that a mesh of real size was read before its half is judged.
    QVERIFY(loaded > 3000);
    // Half is rounded up for an odd count: 3001 loaded faces give 1501, and 1500 to 1502 pass.
    QVERIFY2(std::abs(facesWhenAdded - (loaded + 1) / 2) <= 1,
             qPrintable(QStringLiteral("%1 of %2").arg(facesWhenAdded).arg(loaded)));
}

void TestSetDefaultLod::sliderShowsTheStoredLevel()
{
    // Written straight to the settings without running a command, so the slider has to read the
    // stored value when it is created.
    qelSettings()->setValue(SetDefaultLod::SettingKey, 250);
    std::unique_ptr<QSlider> slider(mp_Primary->createSlider());
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 1000);
    QCOMPARE(slider->value(), 250);
    QCOMPARE(slider->tickInterval(), 100);
    QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
}

QTEST_MAIN(TestSetDefaultLod)
#include "tst_setdefaultlod.moc"
