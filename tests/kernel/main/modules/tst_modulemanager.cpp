/*
 * Takes the single ModuleManager instance through its whole life: loading libraries from a folder,
 * making modules, starting them, placing their commands in menus and shutting down. The slots run
 * in the order of their declaration, and the later ones build on the state the earlier ones leave
 * behind, so their order matters. What the modules did is read from properties they set on the
 * application object, and what the manager complained about is read from a capturing log sink.
 */
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using qel::main::ModuleManager;

class TestModuleManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void missingFolderLoadsNothing();
    void loadsOnlyModuleLibraries();
    void modulesAreMadeAfterEveryLibraryLoaded();
    void startupRunsOncePerModule();
    void modulePositionsPlaceCommands();
    void shutdownRecyclesFactories();

private:
    // Holds the settings file and the copied plugins, and is removed from disk when the test
    // object is destroyed.
    QTemporaryDir m_Dir;
    // Not owned: the logger holds the sink, so this pointer is good only until cleanupTestCase()
    // removes it.
    qel::log::CapturingLogSink *mp_Log = nullptr;
    // Stays -1 until a sink was added, which cleanupTestCase() checks in case the setup stopped
    // early.
    int m_SinkId = -1;
};

void TestModuleManager::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // Set before the manager is used, so settings go to the temporary folder and not to those of
    // the user.
    qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
    const QDir source(QStringLiteral(QEL_TEST_PLUGIN_DIR));
    const QStringList libraries = source.entryList(QStringList{"*.so"}, QDir::Files);
    // Two module libraries, one that links to a module and one without exports. A missing or an
    // extra library stops the whole test here, before later counts become puzzling.
    QCOMPARE(libraries.size(), 4);
    QVERIFY(QDir().mkpath(m_Dir.filePath("plugins")));
    // The tests work on copies, so that the damaged files can be put beside them without touching
    // the build folder.
    for (const QString &library : libraries)
        QVERIFY(QFile::copy(source.filePath(library), m_Dir.filePath("plugins/" + library)));
    // A damaged library and a file that is no library at all.
    QFile broken(m_Dir.filePath("plugins/libbroken.so"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("this is no ELF file");
    broken.close();
    QFile notes(m_Dir.filePath("plugins/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    auto sink = std::make_unique<qel::log::CapturingLogSink>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty.
    mp_Log = sink.get();
    m_SinkId = qel::log::Logger::getInstance()->addSink(std::move(sink));
}

void TestModuleManager::cleanupTestCase()
{
    // Also covers a run in which the last test did not get as far as its own shutdown; a repeated
    // call is expected to do nothing.
    ModuleManager::getInstance()->shutdown();
    if (m_SinkId >= 0)
        qel::log::Logger::getInstance()->removeSink(m_SinkId);
}

void TestModuleManager::missingFolderLoadsNothing()
{
    // Has to come before any successful loading, because the list of loaded libraries is expected
    // to be empty.
    QCOMPARE(ModuleManager::getInstance()->loadLibraries(m_Dir.filePath("absent")), 0);
    QVERIFY(ModuleManager::getInstance()->getLoadedLibraries().isEmpty());
    QVERIFY(mp_Log->contains("does not exist", qel::log::Warning));
}

void TestModuleManager::loadsOnlyModuleLibraries()
{
    ModuleManager *manager = ModuleManager::getInstance();
    // The folder holds six files: four built libraries, the damaged one and the text file. Two of
    // them count as modules.
    QCOMPARE(manager->loadLibraries(m_Dir.filePath("plugins")), 2);
    QStringList names;
    for (const QString &path : manager->getLoadedLibraries())
        names << QFileInfo(path).fileName();
    // The order matters as well as the names: "liba_" sorts before "libq", so the early module's
    // library is loaded first, which the next test relies on.
    QCOMPARE(names, (QStringList{"liba_qeltestearlymodule.so", "libqeltesttestmodule.so"}));
    QVERIFY2(mp_Log->contains("libqeltestnoexports.so is no module", qel::log::Warning),
             "a library without the exports is logged");
    QVERIFY2(mp_Log->contains("libbroken.so", qel::log::Error), "a damaged library is logged");
    QVERIFY2(mp_Log->contains("libqeltestlinkedlibrary.so is no module", qel::log::Warning),
             "the exports of a linked module are not taken for the library's own");
    // A library without exports stays loaded: the linked one pulled in the test module,
    // whose command registration must stay callable (see the next test).

    // Loading a library again keeps one entry.
    QVERIFY(manager->loadLibrary(m_Dir.filePath("plugins/libqeltesttestmodule.so")));
    QCOMPARE(manager->getLoadedLibraries().size(), 2);
    // Loading alone makes no modules; that is left to createModules().
    QVERIFY(manager->getModules().isEmpty());
}

void TestModuleManager::modulesAreMadeAfterEveryLibraryLoaded()
{
    ModuleManager *manager = ModuleManager::getInstance();
    manager->createModules();
    QCOMPARE(manager->getModules().size(), 2);
    QVERIFY(manager->getModule("TestModule"));
    QVERIFY(manager->getModule("EarlyModule"));
    // Module names are matched with their case, while the lookup of "TestModuleProbe" below shows
    // that command names are not.
    QVERIFY(!manager->getModule("testmodule"));
    QCOMPARE(manager->getModule("TestModule")->getInformationObject()->getDescription(),
             QString("A module for tests"));
    // The flag was written in EarlyModule's constructor, so it tells what could be found at that
    // moment, not what can be found now.
    QVERIFY2(qApp->property("earlyModuleSawProbe").toBool(),
             "a module made first already finds the command of a library loaded after its own");
    QVERIFY(manager->getCommand("testmoduleprobe"));
    QVERIFY(manager->getCommand("TestModuleProbe"));
    QVERIFY(!manager->getCommand("nosuchcommand"));
    // A second call must not make the modules again: the count stays at 2.
    manager->createModules();
    QCOMPARE(manager->getModules().size(), 2);
}

void TestModuleManager::startupRunsOncePerModule()
{
    QStringList statuses;
    ModuleManager::getInstance()->startModules([&statuses](const QString &text) { statuses << text; });
    QVERIFY(statuses.contains("Initializing test module"));
    QCOMPARE(qApp->property("testModuleStarted").toInt(), 1);
    // The modules are already started, so neither the empty callback nor the start-up action is
    // used again and the counter stays at 1.
    ModuleManager::getInstance()->startModules({});
    QCOMPARE(qApp->property("testModuleStarted").toInt(), 1);
}

void TestModuleManager::modulePositionsPlaceCommands()
{
    qel::main::registerFrameworkCommands();
    qel::main::fileModuleMenuPositions();
    // Comes last, after the framework's commands are registered and the modules' positions are
    // filed, so that both can shape the menus.
    qel::main::buildMainWindowMenus();
    qel::main::MenuAndToolbarManager *menus = qel::main::MenuAndToolbarManager::getInstance();
    QMenu *menu = menus->getMenu("Test menu");
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // The entry shows the text of the command's GUI descriptor, "Probe", not its name
    // "testmoduleprobe". On failure the texts that were found are printed.
    QVERIFY2(texts.contains("Probe"), qPrintable(texts.join(',')));
    // The framework's File menu stands first, the module's menu by its position before Help.
    const QStringList order = menus->getMenuNames();
    QVERIFY(order.indexOf("File") < order.indexOf("Test menu"));
    QVERIFY(order.indexOf("Test menu") < order.indexOf("Help"));
}

void TestModuleManager::shutdownRecyclesFactories()
{
    ModuleManager *manager = ModuleManager::getInstance();
    manager->shutdown();
    // Both counters started from an unset property, so 1 means exactly one shutdown and one
    // recycling.
    QCOMPARE(qApp->property("testModuleShutDown").toInt(), 1);
    QCOMPARE(qApp->property("testModuleRecycled").toInt(), 1);
    QVERIFY(manager->getModules().isEmpty());
    QVERIFY(manager->getLoadedLibraries().isEmpty());
    // The second call finds no libraries left, so recycleFactory() is not called again and the
    // counter stays at 1.
    manager->shutdown();
    QCOMPARE(qApp->property("testModuleRecycled").toInt(), 1);
}

QTEST_MAIN(TestModuleManager)
#include "tst_modulemanager.moc"
