/*
 * Exercises the scene module from the outside: how its factory is handed out, which menu positions
 * a module files, and what comes and goes with a module's lifetime. The importer, the factory, the
 * event handler, the history handler and the global scene are shared by the whole process, so init
 * and cleanup keep one test's leavings from reaching the next. The longer tests make a module, run
 * its startup actions to load the reader plug-ins, use them, then reset the module and look at
 * what went with it. QEL_BIN_DIR and QEL_SOURCE_DIR must be set, because the plug-ins, the module
 * library and the sample models are found through them.
 */
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryHandler.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/ModuleScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"
#include "ostrel/commands/LoadModel.h"

#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QtTest>

#include <functional>
#include <memory>

using qel::io::scene::Importer;
using qel::main::CommandGUIDescriptor;
using qel::scene::GlobalScene;
using qel::scene::ModuleScene;

namespace {

// An unset variable reads as an empty string, which would turn this into /plugins/io at the root
// of the file system.
QString pluginDirectory() { return qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io"; }

QString sample(const char *name) { return qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/" + name; }

bool historyTypeRegistered(const QString &name)
{
    return qel::history::HistoryHandler::getInstance()->getRegisteredTypes().count(name) > 0;
}

/// The exported entry points as the framework finds them: by name in the module library.
struct ExportedEntries
{
    // Constructing the QLibrary loads nothing yet; resolve does that. Its destructor does not
    // unload the library, so a factory obtained through these entries outlives this struct.
    QLibrary library{qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/libostrel.so"};
    QelGetFactoryFunction getFactory = nullptr;
    QelRecycleFactoryFunction recycleFactory = nullptr;

    // Gives false when the library cannot be loaded or either symbol is missing. The caller then
    // shows the library's own error text.
    bool resolve()
    {
        // The test already has the library loaded; this finds its own symbols, not those
        // of the libraries it depends on (which export the same names).
        if (!library.load())
            return false;
        // A resolved symbol carries no type, so the cast must match the exported signature; the
        // compiler cannot check it.
        getFactory = reinterpret_cast<QelGetFactoryFunction>(library.resolve("getFactory"));
        recycleFactory = reinterpret_cast<QelRecycleFactoryFunction>(library.resolve("recycleFactory"));
        return getFactory && recycleFactory;
    }
};

} // namespace

class TestModuleScene : public QObject
{
    Q_OBJECT

    QList<qel::main::ThirdPartyInfos> m_PluginInfos;

    /// The host as the tests use it: the built plug-ins, and a list of their records that
    /// stands in for the module manager's (no module manager runs here).
    void configureImporter()
    {
        Importer::getInstance()->setPluginDirectory(pluginDirectory());
        // The host gets the address of the member list, not a copy, so plug-in records land in
        // this test object. The list must therefore outlive the host's use of it.
        Importer::getInstance()->setInformationSource([this] { return &m_PluginInfos; });
    }

    // The caller owns the module, so a test can end its life at a chosen point with reset().
    std::unique_ptr<qel::main::Module> makeModule()
    {
        return std::unique_ptr<qel::main::Module>(ModuleScene::ModuleSceneFactory::getInstance()->createModule());
    }

private slots:
    void init() { configureImporter(); }

    void cleanup()
    {
        // Runs after a failed test too. Such a test may have left the host pointing at the list of
        // a module that no longer exists, so the source is set back before the host is deleted.
        configureImporter();
        // The next getInstance() then starts with an empty host. The record list is cleared only
        // afterwards, once the host that hands it out is gone.
        delete Importer::getInstance();
        m_PluginInfos.clear();
        GlobalScene::release();
    }

    void factoryCarriesTheModuleInformation()
    {
        auto *factory = ModuleScene::ModuleSceneFactory::getInstance();
        QCOMPARE(ModuleScene::ModuleSceneFactory::getInstance(), factory);
        qel::main::InformationObject *info = factory->getInformationObject();
        QVERIFY(info);
        QCOMPARE(info->getDescription(), QString("Handles scene items"));
        QCOMPARE(info->getName(), QString("Scene"));
        QCOMPARE(info->getIconPath(), QString(":/ostrel/image/scenemodule.png"));
        QVERIFY(info->getLink1().isEmpty());
        QVERIFY(info->getLink2().isEmpty());
        // The icon is compiled in and is a real image.
        QVERIFY(!QImage(info->getIconPath()).isNull());
    }

    void factoryRegistersTheLibrarysImages()
    {
        // The result is dropped: the call only makes sure that a factory exists, and with it the
        // compiled-in images opened below.
        ModuleScene::ModuleSceneFactory::getInstance();
        const QStringList names{"addline", "addselectedpoint", "alignmodels", "alignpresetcenters", "alignxy",
                                "alignxz", "alignyz", "bbox", "clippingplane", "delete", "deselectallfaces",
                                "fittoview", "hide", "lightsource", "measure", "object-locked", "object-unlocked",
                                "plane", "rotate", "rotatex", "rotatey", "rotatez", "scenemodule", "selectface",
                                "selectmodel", "selectnextpoint", "selectnone", "selectpoint", "setuplines",
                                "setuppoints", "sphere", "spherebox", "translate", "viewscene"};
        // Guards the list itself, since the loop would not notice a name that had dropped out of
        // it.
        QCOMPARE(names.size(), 34);
        for (const QString &name : names)
            QVERIFY2(!QImage(":/ostrel/image/" + name + ".png").isNull(), qPrintable(name));
    }

    void exportedFunctionsHandOutAndRecycleTheFactory()
    {
        ExportedEntries entries;
        QVERIFY2(entries.resolve(), qPrintable(entries.library.errorString()));
        qel::main::ModuleFactory *factory = entries.getFactory();
        QCOMPARE(entries.getFactory(), factory);
        // Equality shows that the library found by path is the copy this program already uses, and
        // not a second one with a factory of its own.
        QCOMPARE(factory, static_cast<qel::main::ModuleFactory *>(ModuleScene::ModuleSceneFactory::getInstance()));
        QCOMPARE(factory->getInformationObject()->getName(), QString("Scene"));

        entries.recycleFactory();
        // Recycling again (nothing left to recycle) makes a fresh factory and deletes it.
        entries.recycleFactory();
        // The earlier factory pointer must not be used after the recycling. Comparing addresses
        // would prove nothing either, as memory can be reused, so the new factory is judged by its
        // content and by its icon still opening.
        qel::main::ModuleFactory *fresh = entries.getFactory();
        QVERIFY(fresh);
        QCOMPARE(fresh->getInformationObject()->getName(), QString("Scene"));
        QVERIFY(!QImage(fresh->getInformationObject()->getIconPath()).isNull());
    }

    void eachCreateModuleMakesANewModule()
    {
        auto *factory = ModuleScene::ModuleSceneFactory::getInstance();
        std::unique_ptr<qel::main::Module> first(factory->createModule());
        std::unique_ptr<qel::main::Module> second(factory->createModule());
        QVERIFY(first && second);
        QVERIFY(first.get() != second.get());
        QVERIFY(dynamic_cast<ModuleScene *>(first.get()));
        QCOMPARE(first->getName(), QString("Scene"));
        QVERIFY(first->hasGUI());
        // Modules share the factory's information object, so records added through one module
        // remain visible through the factory and through later modules.
        QCOMPARE(first->getInformationObject(), factory->getInformationObject());
        second.reset();
        first.reset();
    }

    // A position is found by flag and name together: "Scene" occurs under three flags, with the
    // orders 2000, 200 and 100.
    void modulePositions_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("order");
        QTest::newRow("main menu scene") << int(CommandGUIDescriptor::MainMenu) << "Scene" << 2000;
        QTest::newRow("tool bar element") << int(CommandGUIDescriptor::ToolBar) << "Element" << 100;
        QTest::newRow("tool bar scene") << int(CommandGUIDescriptor::ToolBar) << "Scene" << 200;
        QTest::newRow("tool bar selection mode") << int(CommandGUIDescriptor::ToolBar) << "Selection Mode" << 400;
        QTest::newRow("tool bar drawing") << int(CommandGUIDescriptor::ToolBar) << "Drawing" << 500;
        QTest::newRow("settings scene") << int(CommandGUIDescriptor::SettingsMenu) << "Scene" << 100;
        QTest::newRow("settings transformation") << int(CommandGUIDescriptor::SettingsMenu) << "Transformation" << 90;
        QTest::newRow("settings project") << int(CommandGUIDescriptor::SettingsMenu) << "Project" << 80;
    }

    void modulePositions()
    {
        QFETCH(int, flag);
        QFETCH(QString, name);
        QFETCH(int, order);
        std::unique_ptr<qel::main::Module> module = makeModule();
        const qel::main::Module::GUIPositions &positions = module->getGUIDescriptions();
        const auto table = positions.find(flag);
        // A failed QVERIFY leaves the test function, so the end iterator is not dereferenced
        // below.
        QVERIFY(table != positions.end());
        // value() returns a default entry for an unknown name, which would look like a wrong
        // order; this check reports the missing name instead.
        QVERIFY2(table->second.contains(name), qPrintable(name));
        QCOMPARE(table->second.value(name).getOrder(), order);
    }

    void moduleFilesExactlyItsPositions()
    {
        std::unique_ptr<qel::main::Module> module = makeModule();
        const qel::main::Module::GUIPositions &positions = module->getGUIDescriptions();
        // Catches surplus entries, which the row-by-row test cannot see: one in the main menu,
        // four in the tool bar and three in the settings make 8 in 3 tables.
        QCOMPARE(int(positions.size()), 3);
        int entries = 0;
        for (const auto &table : positions)
            entries += table.second.size();
        QCOMPARE(entries, 8);
        QVERIFY(!positions.count(CommandGUIDescriptor::ContextMenu));
    }

    void moduleLivesWithItsCategoryAndSavepointTypes()
    {
        auto *events = qel::events::EventHandler::getInstance();
        // Holds only if every earlier test has destroyed its module, since these registrations are
        // shared by the process.
        QVERIFY(!events->isCategoryRegistered("Scene"));
        QVERIFY(!historyTypeRegistered("positions"));
        QVERIFY(!historyTypeRegistered("selection"));

        std::unique_ptr<qel::main::Module> module = makeModule();
        QVERIFY(events->isCategoryRegistered("Scene"));
        QVERIFY(historyTypeRegistered("positions"));
        QVERIFY(historyTypeRegistered("selection"));

        module.reset();
        QVERIFY(!events->isCategoryRegistered("Scene"));
        QVERIFY(!historyTypeRegistered("positions"));
        QVERIFY(!historyTypeRegistered("selection"));
    }

    void startupLoadsTheReaderPlugins()
    {
        std::unique_ptr<qel::main::Module> module = makeModule();
        QList<qel::main::ThirdPartyInfos> *infos = &module->getInformationObject()->getAdditionalInformations();
        Importer::getInstance()->setInformationSource([infos] { return infos; });
        // Compared with a starting size and not with zero, because the information object belongs
        // to the factory and may hold records from an earlier test's startup.
        const int infosBefore = infos->size();
        QVERIFY(!Importer::getInstance()->getLoadableFiles()->count("PLY"));

        QStringList statuses;
        module->doStartupActions([&statuses](const QString &text) { statuses << text; });
        QCOMPARE(statuses, QStringList{"Loading input plugins"});
        QVERIFY(Importer::getInstance()->getLoadableFiles()->count("PLY"));
        QVERIFY(!Importer::getInstance()->getLoadedPlugins().isEmpty());
        // The file name alone selects the loader; the test prepares no such file.
        std::unique_ptr<qel::io::scene::Loader> loader(Importer::getInstance()->getLoader("jaw.ply"));
        QVERIFY(loader);
        // The plug-ins' records went into the module's information for the about box.
        QVERIFY(infos->size() > infosBefore);
        // The loader came from a plug-in, so it must be gone before the plug-ins are unloaded. The
        // host is then turned away from the module's list while that list still exists.
        loader.reset();
        configureImporter();
    }

    void startupWithoutCallbackLoadsNothing()
    {
        std::unique_ptr<qel::main::Module> module = makeModule();
        bool threw = false;
        try {
            // Calling an empty std::function throws std::bad_function_call. The status text is
            // reported before any plug-in is loaded, so the exception leaves the host empty.
            module->doStartupActions(qel::main::Module::StatusCallback());
        } catch (const std::bad_function_call &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(Importer::getInstance()->getLoadedPlugins().isEmpty());
    }

    void destroyingTheModuleUnloadsThePlugins()
    {
        std::unique_ptr<qel::main::Module> module = makeModule();
        // Startup calls the callback without testing it, so a lambda that does nothing is passed
        // where no status is wanted.
        module->doStartupActions([](const QString &) {});
        Importer *before = Importer::getInstance();
        QVERIFY(!before->getLoadedPlugins().isEmpty());
        // Takes the host with it, so the pointer kept in before is not to be used past this line.
        module.reset();
        // A host asked for afterwards is a new, empty one.
        Importer *after = Importer::getInstance();
        QVERIFY(after->getLoadedPlugins().isEmpty());
        QVERIFY(after->getLoadableFiles()->empty());
    }

    void loadModelFillsTheGlobalSceneWhileTheModuleLives()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        // Taken before the move: the logger becomes the owner, and this pointer stays usable only
        // until removeSink.
        qel::log::CapturingLogSink *log = sink.get();
        const int sinkId = qel::log::Logger::getInstance()->addSink(std::move(sink));

        std::unique_ptr<qel::main::Module> module = makeModule();
        module->doStartupActions([](const QString &) {});
        {
            // No scene window and no viewer in this program: the model still loads, and
            // nothing reports a failure about opening one.
            qel::commands::scene::LoadModel command;
            QVERIFY(command.setParameters({sample("lower-jaw.ply"), "lower jaw"}));
            command.execute();
        }
        QVERIFY(GlobalScene::exists());
        const auto models = GlobalScene::get()->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName);
        QCOMPARE(models.size(), 1);
        QCOMPARE(models.front()->getName(), QString("lower jaw"));
        // The logger owns the sink: read it before removing it.
        const QList<qel::log::LogRecord> records = log->records();
        qel::log::Logger::getInstance()->removeSink(sinkId);
        // Levels numerically above Warning pass whatever they say. A record at Warning or below
        // fails the test only if it mentions viewscene.
        for (const qel::log::LogRecord &record : records)
            QVERIFY2(record.level > qel::log::Warning || !record.message.contains("viewscene"),
                     qPrintable(record.message));

        module.reset();
        // The module's end takes the scene and the loader hook with it.
        QVERIFY(!GlobalScene::exists());
        qel::commands::scene::LoadModel command;
        // The same sample loaded a moment ago, so the exception below comes from the missing
        // module and not from the file.
        QVERIFY(command.setParameters({sample("lower-jaw.ply"), "again"}));
        QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
        // The failed command must not leave a newly made global scene behind.
        QVERIFY(!GlobalScene::exists());
    }
};

QTEST_MAIN(TestModuleScene)
#include "tst_modulescene.moc"
