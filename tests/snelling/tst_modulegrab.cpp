// The grabbing module as the framework loads it: its factory, menus and event category,
// the encoder plug-ins' records in its information, and a shut-down that unloads them.

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/ModuleManager.h"
#include "snelling/GrabEvents.h"
#include "snelling/ModuleGrab.h"
#include "snelling/video/VideoEncoder.h"

#include <QFile>
#include <QtTest>

using qel::grab::ModuleGrab;
using qel::grab::video::VideoEncoder;

class TestModuleGrab : public QObject
{
    Q_OBJECT

private slots:
    void theFactoryIsOneUntilRecycled()
    {
        qel::main::ModuleFactory *first = getFactory();
        QCOMPARE(getFactory(), first);
        QCOMPARE(first->getInformationObject()->getName(), QStringLiteral("Grab"));
        QCOMPARE(first->getInformationObject()->getDescription(),
                 QStringLiteral("Offers picture and video grabbing of the scene"));
        QVERIFY(QFile::exists(QStringLiteral(":/snelling/image/grabscene.png")));
        recycleFactory();
        // The resources go with the last factory and come back with the next one.
        QVERIFY(!QFile::exists(QStringLiteral(":/snelling/image/grabscene.png")));
        QVERIFY(getFactory() != nullptr);
        QVERIFY(QFile::exists(QStringLiteral(":/snelling/image/grabvideo.png")));
        recycleFactory();
    }

    void theLoadedModuleListsItsPluginsAndUnloadsThem()
    {
        qel::main::ModuleManager *manager = qel::main::ModuleManager::getInstance();
        QVERIFY(manager->loadLibrary(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins/libsnelling.so")));
        manager->createModules();
        qel::main::Module *module = manager->getModule(QStringLiteral("Grab"));
        QVERIFY(module);
        QVERIFY(qel::events::EventHandler::getInstance()->isCategoryRegistered(QStringLiteral("Grab")));
        QVERIFY(qel::events::grab::PICTURE_GRABBED != 0);
        const auto &menus = module->getGUIDescriptions();
        QCOMPARE(menus.at(qel::main::CommandGUIDescriptor::MainMenu).value(QStringLiteral("Grab")).getOrder(), 5000);
        QCOMPARE(menus.at(qel::main::CommandGUIDescriptor::ToolBar).value(QStringLiteral("Grab")).getOrder(), 10);
        QCOMPARE(menus.at(qel::main::CommandGUIDescriptor::SettingsMenu).value(QStringLiteral("Grab")).getOrder(), 500);
        QStringList statuses;
        manager->startModules([&statuses](const QString &status) { statuses << status; });
        QVERIFY(statuses.contains(QStringLiteral("Loading video encoder plugins")));

        // The program's plug-in folder, as the start-up of the program finds it.
        VideoEncoder::getInstance()->refreshPlugins(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins/video"));
        QCOMPARE(VideoEncoder::getInstance()->getLoadableFiles()->keys(), (QStringList{"AVI", "MKV", "MP4"}));
        const auto &records = module->getInformationObject()->getAdditionalInformations();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.front().getName(), QStringLiteral("FFmpeg video encoders"));
        QVERIFY(records.front().getAdditional().contains(QStringLiteral("libavcodec")));

        // Shut-down deletes the module: the plug-in's records go before the plug-in (its
        // texts live in its memory), then the library.
        manager->shutdown();
        QVERIFY(!qel::events::EventHandler::getInstance()->isCategoryRegistered(QStringLiteral("Grab")));
        QVERIFY(VideoEncoder::getInstance()->getLoadableFiles()->isEmpty());
        VideoEncoder::destroyInstance();
    }
};

QTEST_MAIN(TestModuleGrab)
#include "tst_modulegrab.moc"
